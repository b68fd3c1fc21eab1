/*
 * Turns the text of an expect into value and mask pairs, and tells how the bytes a read returned
 * differ from such a pattern. ParseExpect checks the text token by token and stores the pattern's
 * display form beside its bytes, so ExpectDifference can name it in a message without formatting
 * it again. BytesDifference gives plain bytes a full mask, so both comparisons run through
 * Difference, where an empty string means a match.
 */
#include "script/Expect.h"

#include "bus/HexText.h"
#include "text/ShownText.h"

namespace {

// A byte of one or two hex digits, 0x allowed; nothing for anything else.
std::optional<uint8_t> HexByte(std::string_view text) {
    const std::optional<unsigned> value = HexNumber(text, 2);
    return value ? std::optional<uint8_t>(static_cast<uint8_t>(*value)) : std::nullopt;
}

std::string Joined(std::span<const uint8_t> bytes) {
    std::string text = FormatHexBytes(bytes);
    // pop_back on an empty string is undefined, so empty input must skip it.
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

std::string ShownPattern(std::span<const ExpectedByte> bytes) {
    std::string text;
    for (const ExpectedByte& b : bytes) {
        text += text.empty() ? "" : " ";
        if (b.mask == 0) {
            text += "??";
        } else if (b.mask == 0xFF) {
            text += FormatHexByte(b.value);
        } else {
            text += FormatHexByte(b.value) + "/" + FormatHexByte(b.mask);
        }
    }
    return text;
}

std::string Difference(std::span<const ExpectedByte> expected, const std::string& shown,
                       const std::optional<std::vector<uint8_t>>& got) {
    // No value at all is a failed read; an empty vector is a read that gave zero bytes and is
    // judged by its length below.
    if (!got) {
        return "expected " + shown + ", got nothing: the read failed";
    }
    const std::string gotText = got->empty() ? std::string("nothing") : Joined(*got);
    // Must come before the loop, which indexes the bytes read by the pattern's positions.
    if (got->size() != expected.size()) {
        return "expected " + shown + ", got " + gotText + " (" + std::to_string(expected.size()) +
               (expected.size() == 1 ? " byte" : " bytes") + " expected, " +
               std::to_string(got->size()) + " read)";
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        // Both sides are masked: 5A matches 50/F0, since 5A & F0 is 50. The first mismatch ends
        // the search, and its index counts from 0.
        if (((*got)[i] & expected[i].mask) != (expected[i].value & expected[i].mask)) {
            return "expected " + shown + ", got " + gotText + " (byte " + std::to_string(i) + ")";
        }
    }
    return {};
}

}  // namespace

Result<ExpectPattern> ParseExpect(const std::string& text) {
    ExpectPattern pattern;
    size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos) {
            break;
        }
        // The last token has no blank after it; min turns npos into the text's end.
        const size_t end = std::min(text.find_first_of(" \t", at), text.size());
        const std::string_view token(text.data() + at, end - at);
        at = end;
        ExpectedByte expected;
        const size_t slash = token.find('/');
        std::optional<uint8_t> value;
        std::optional<uint8_t> mask = 0xFF;
        if (token == "??") {
            value = 0;
            mask = 0;
        } else if (slash == std::string_view::npos) {
            value = HexByte(token);
        } else {
            value = HexByte(token.substr(0, slash));
            mask = HexByte(token.substr(slash + 1));
        }
        if (!value || !mask) {
            return Result<ExpectPattern>::Failure(
                "expect: " + ShownText(std::string(token)) +
                " is no byte: write hex bytes (12 3a), ?? for any byte, or byte/mask (50/F0)");
        }
        // 5A/F0 is refused, as 5A & 0F leaves 0A; 50/F0 leaves 0 and passes. The & 0xFF drops the
        // high bits that ~ sets once the mask is promoted to int.
        if ((*value & ~*mask & 0xFF) != 0) {
            // Such a byte could never be told from another: a slip in the pattern.
            return Result<ExpectPattern>::Failure(
                "expect: " + ShownText(std::string(token)) +
                " sets bits outside its mask; under a mask write only the bits it keeps");
        }
        expected.value = *value;
        expected.mask = *mask;
        pattern.bytes.push_back(expected);
    }
    // Reached with empty or blank text, which would otherwise match only a read of zero bytes.
    if (pattern.bytes.empty()) {
        return Result<ExpectPattern>::Failure("expect needs the bytes it expects");
    }
    // Built from the parsed bytes, so the spacing of the user's text does not reach the messages.
    pattern.shown = ShownPattern(pattern.bytes);
    return pattern;
}

std::string ExpectDifference(const ExpectPattern& pattern,
                             const std::optional<std::vector<uint8_t>>& got) {
    return Difference(pattern.bytes, pattern.shown, got);
}

std::string BytesDifference(std::span<const uint8_t> expected,
                            const std::optional<std::vector<uint8_t>>& got) {
    std::vector<ExpectedByte> exact;
    exact.reserve(expected.size());
    for (uint8_t b : expected) {
        exact.push_back({b, 0xFF});
    }
    return Difference(exact, Joined(expected), got);
}
