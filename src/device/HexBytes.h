#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The value of a hex digit, -1 for any other character.
int HexDigitValue(char c);

// 0 when every character is a hex digit (the empty text passes), -1 otherwise.
int IsHexText(std::string_view text);

// Hex digits, at most `most` of them, after an optional 0x; nothing for
// anything else.
std::optional<unsigned> HexNumber(std::string_view digits, size_t most);
