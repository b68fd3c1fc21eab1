#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/Numbers.h"

// 0 when every character is a hex digit (the empty text passes), -1 otherwise.
int IsHexText(std::string_view text);

// Blank-separated hex tokens of one or two digits into `out` (null: only
// counted), at most `capacity` of them. Their count, or -1 for malformed text
// or one with more tokens.
int32_t ParseHexByteList(std::string_view text, std::string_view separators, uint8_t* out,
                         int32_t capacity);
