/*
 * Turns text into numbers, built on HexDigitValue, which also serves as the test for the smaller
 * bases. HexNumber takes a whole string of limited length, while ToolsNumber reads a prefix in a
 * base chosen by how the word starts and reports how far it got.
 */
#include "text/Numbers.h"

#include <algorithm>

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The prefix does not count towards `most`: "0x1F" with a limit of 2 gives 1 * 16 + 15 = 31. A
// bare "0x" keeps its x and is refused. A limit above 8 digits would let a 32-bit value wrap.
std::optional<unsigned> HexNumber(std::string_view digits, size_t most) {
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
    }
    if (digits.empty() || digits.size() > most) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

std::optional<uint32_t> ToolsNumber(std::string_view word, size_t& used) {
    int base = 10;
    size_t at = 0;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') &&
        HexDigitValue(word[2]) >= 0) {
        base = 16;
        at = 2;
    } else if (!word.empty() && word[0] == '0') {
        base = 8;
    }
    uint64_t value = 0;
    const size_t first = at;
    for (; at < word.size(); ++at) {
        const int digit = HexDigitValue(word[at]);
        if (digit < 0 || digit >= base) {
            break;
        }
        // Kept just past 32 bits: a longer number stays too large.
        value = std::min<uint64_t>(
            value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit), uint64_t{1} << 32);
    }
    used = at;
    // In base 8 the leading 0 has itself been read as a digit, so "0" is a number. In "089"
    // reading stops after that 0 with `used` at 1, and the whole-word overload refuses it.
    if (at == first && base != 8) {
        used = 0;
        return std::nullopt;
    }
    return value > 0xFFFFFFFFu ? std::nullopt
                               : std::optional<uint32_t>(static_cast<uint32_t>(value));
}

std::optional<uint32_t> ToolsNumber(std::string_view word) {
    size_t used = 0;
    const std::optional<uint32_t> value = ToolsNumber(word, used);
    return used == word.size() ? value : std::nullopt;
}
