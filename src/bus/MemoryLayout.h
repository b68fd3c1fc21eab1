#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/Result.h"

// A serial EEPROM's shape: how many bytes, how many a write may program at
// once (a page), and how many bytes the memory address takes.
struct MemoryLayout {
    std::string name;  // "24C256", or "512,16,1" for a custom one
    uint32_t size = 0;
    uint32_t page = 0;
    uint32_t addressBytes = 0;

    uint32_t Pages() const { return (size + page - 1) / page; }
    // What the address bytes reach: 256 bytes with one, 64 KiB with two.
    uint32_t BlockSize() const { return addressBytes == 1 ? 256u : 65536u; }
    // Slave addresses the part answers on: a block each, the memory address's
    // upper bits in the slave address's low bits.
    uint32_t Blocks() const;
};

// The common parts, 24C01 to 24C512, 24C1024 and 24M02.
std::span<const MemoryLayout> KnownMemories();

// A part's name (any case; the makers' names too: 24LC256, AT24C256, M24C64,
// 24AA02, CAT24C16) or "SIZE,PAGE,ADDRESS-BYTES" (pages a power of two);
// the reason, for anything else.
Result<MemoryLayout> ParseMemoryLayout(std::string_view text);

// Why the part must be named right: a one-address-byte memory read as a
// two-byte part takes the second address byte as data, and no transfer can
// tell the two apart without writing.
extern const char* const kWrongPartWarning;
