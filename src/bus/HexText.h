#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The value of a hex digit, -1 for any other character.
int HexDigitValue(char c);

// 0 when every character is a hex digit (the empty text passes), -1 otherwise.
int IsHexText(std::string_view text);

// Each byte as two lowercase hex digits followed by one blank.
std::string FormatHexBytes(std::span<const uint8_t> bytes);

// The byte as two lowercase hex digits.
std::string FormatHexByte(uint8_t byte);

// "0x%02X": how slave addresses are written.
std::string FormatAddress(uint8_t address);
