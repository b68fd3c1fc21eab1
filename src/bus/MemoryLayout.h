#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A serial EEPROM's shape: how many bytes, how many a write may program at
// once (a page), and how many bytes the memory address takes.
struct MemoryLayout {
    std::string name;  // "24C256", or "512,16,1" for a custom one
    uint32_t size = 0;
    uint32_t page = 0;
    uint32_t addressBytes = 0;

    uint32_t Pages() const { return (size + page - 1) / page; }
    // Slave addresses the part answers on: with one address byte, 256 bytes
    // each, the memory address's upper bits in the slave address's low bits.
    uint32_t Blocks() const;
};

// The common parts, 24C01 to 24C512.
std::span<const MemoryLayout> KnownMemories();

// A part's name (any case) or "SIZE,PAGE,ADDRESS-BYTES"; nothing, with
// `error`, for anything else.
std::optional<MemoryLayout> ParseMemoryLayout(std::string_view text, std::string& error);

// What a file names for a memory: as many bytes as the memory holds, and which
// of them the file gives (a HEX file may leave gaps).
struct MemoryImage {
    std::vector<uint8_t> bytes;
    std::vector<bool> named;

    // The first and one past the last address named; first == end when none.
    uint32_t First() const;
    uint32_t End() const;
};

// Intel HEX (records 00, 01, 02 and 04; 03 and 05 are ignored); checksums are
// checked, a record beyond `memorySize` is refused, naming its line.
std::optional<MemoryImage> ParseIntelHex(std::string_view text, uint32_t memorySize,
                                         std::string& error);
// Raw bytes from address 0; more than the memory holds is refused.
std::optional<MemoryImage> RawImage(std::string_view bytes, uint32_t memorySize,
                                    std::string& error);
// `bytes` from address 0 as Intel HEX: 16 bytes a record, an end record.
std::string IntelHexText(const std::vector<uint8_t>& bytes);
// Whether a path names an Intel HEX file (its suffix .hex, any case).
bool IsHexFile(std::string_view path);
// What a read memory is saved as at `path`: Intel HEX or raw bytes.
std::string MemoryFileText(std::string_view path, const std::vector<uint8_t>& bytes);
// Reads `path` ("-": standard input) into an image for a memory of `memorySize` bytes.
std::optional<MemoryImage> LoadMemoryImage(const std::string& path, uint32_t memorySize,
                                           std::string& error);
