#pragma once

#include <string_view>

// The value of a hex digit, -1 for any other character.
int HexDigitValue(char c);

// 0 when every character is a hex digit (the empty text passes), -1 otherwise.
int IsHexText(std::string_view text);
