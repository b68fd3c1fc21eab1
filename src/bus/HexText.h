#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/HexBytes.h"

// Each byte as two lowercase hex digits followed by one blank.
std::string FormatHexBytes(std::span<const uint8_t> bytes);

// The byte as two lowercase hex digits.
std::string FormatHexByte(uint8_t byte);

// "0x%02X": how slave addresses are written.
std::string FormatAddress(uint8_t address);

// "0x%04X", more digits when needed: how memory addresses are written.
std::string FormatMemoryAddress(uint32_t address);
