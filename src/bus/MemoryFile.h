#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/Result.h"

class OutputFile;

// What a file names for a memory: as many bytes as the memory holds, and which
// of them the file gives (a HEX file may leave gaps).
struct MemoryImage {
    std::vector<uint8_t> bytes;
    std::vector<bool> named;

    // The first and one past the last address named; both 0 when none.
    uint32_t First() const;
    uint32_t End() const;
    uint32_t NamedCount() const;
    // The CRC-32 (as zlib and crc32(1) give it) of the named bytes in address
    // order: of the whole file for a raw one.
    uint32_t Crc32() const;
};

// The CRC-32 of `bytes`, as zlib and crc32(1) give it.
uint32_t Crc32(const uint8_t* bytes, size_t count);
// "CRC-32 1a2b3c4d", as crc32(1) prints the value.
std::string CrcText(uint32_t crc);

// How a memory file is read or written.
enum class MemoryFormat { Auto, Raw, IntelHex };

// Intel HEX (records 00, 01, 02 and 04; 03 and 05 are ignored); checksums are
// checked, a byte order mark before the first record and DOS end-of-file
// characters after the end record are accepted; a record beyond the memory,
// or one that gives an address another value than an earlier one, is refused,
// naming its line (and the earlier one's). `offset` is added to every address.
Result<MemoryImage> ParseIntelHex(std::string_view text, uint32_t memorySize, int64_t offset = 0);
// Raw bytes from address `offset`; more than the memory holds from there is
// refused.
Result<MemoryImage> RawImage(std::string_view bytes, uint32_t memorySize, int64_t offset = 0);
// Whether a file's text is Intel HEX: its first non-blank character is ':'.
bool LooksLikeIntelHex(std::string_view text);
// `bytes` from address 0 as Intel HEX: 16 bytes a record, an end record.
std::string IntelHexText(const std::vector<uint8_t>& bytes);
// Whether a path names an Intel HEX file by its suffix (.hex, .ihx, .ihex,
// .eep; any case).
bool IsHexFile(std::string_view path);
// What a read memory is saved as at `path`: Intel HEX or raw bytes, by the
// format, else by the path's suffix.
std::string MemoryFileText(std::string_view path, const std::vector<uint8_t>& bytes,
                           MemoryFormat format = MemoryFormat::Auto);
// A read memory saved: written to `file` as MemoryFileText gives it for
// `path`, and committed.
Result<void> SaveMemoryFile(OutputFile& file, std::string_view path,
                            const std::vector<uint8_t>& bytes, MemoryFormat format);
// Reads `path` ("-": standard input) once into an image for a memory of
// `memorySize` bytes: Intel HEX when the format says so, or (Auto) when its
// name or its content says so; else raw. An image that names no byte is refused.
Result<MemoryImage> LoadMemoryImage(const std::string& path, uint32_t memorySize,
                                    MemoryFormat format = MemoryFormat::Auto, int64_t offset = 0);
