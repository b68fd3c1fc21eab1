#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Numbers in text the user gave, each kind read one way everywhere.

// The value of a hex digit, -1 for any other character.
int HexDigitValue(char c);

// Hex digits, at most `most` of them, after an optional 0x; nothing for
// anything else (the slave list's addresses, expected bytes, vendor IDs).
std::optional<unsigned> HexNumber(std::string_view digits, size_t most);

// A number as i2c-tools reads one (strtol with base 0): 0x hex, a leading 0
// octal, else decimal. `used` gets the characters it took (0: no number);
// nothing when there is none or it exceeds 32 bits.
std::optional<uint32_t> ToolsNumber(std::string_view word, size_t& used);
// The whole word as such a number; nothing for anything else.
std::optional<uint32_t> ToolsNumber(std::string_view word);
