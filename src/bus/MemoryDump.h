#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A memory as i2cdump lays a device out: a header of the columns, then 16
// bytes a line with their characters, "XX" where a byte is not known.
std::string MemoryDumpHeader();
// A byte in the character column: '.' for 0x00 and 0xFF, '?' for any other
// that is no printable ASCII, else the character.
char DumpChar(uint8_t byte);
// The line of the 16 bytes from `line` on, without a line feed.
std::string MemoryDumpLine(const std::vector<uint8_t>& bytes, uint32_t line,
                           const std::function<bool(uint32_t address)>& known);
// Header and every line, each ending in a line feed; bytes in [first, end) known.
std::string MemoryDumpText(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t end);
