#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text from outside (a file's words, a file name, a serial number) on its way
// to a terminal or a message box: characters that would act instead of being
// seen (controls, format and separator characters, stray surrogates) and bytes
// that are not UTF-8 are escaped as \xNN (below 0x80) or \u{XXXX}; what is
// longer than the limit is cut, with an ellipsis.
inline constexpr size_t kShownWordLimit = 40;   // a word or key from a file
inline constexpr size_t kShownNameLimit = 160;  // a file name, a loader's reason

std::string ShownText(std::string_view utf8, size_t limit = kShownWordLimit);
inline std::string ShownName(std::string_view utf8) {
    return ShownText(utf8, kShownNameLimit);
}

// Appends one code point, escaped when it must not be shown as it is.
void AppendShown(std::string& out, uint32_t codePoint);

// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);

// UTF-8 as UTF-16 code units; a byte that starts no valid sequence becomes
// U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
