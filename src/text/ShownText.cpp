/*
 * Decodes UTF-8 strictly and writes it out again, either as text fit for display or as UTF-16.
 * Decode is the shared step: ShownText and Utf8ToUtf16 walk the input with it and move on by the
 * length it reports. A length of 0 marks a bad byte, and each caller then consumes exactly one
 * byte itself, or its loop would not end.
 */
#include "text/ShownText.h"

#include <cstdio>

namespace {

// Both ends belong to the range, so a single character has the same value twice.
struct Range {
    uint32_t first;
    uint32_t last;
};

// Unicode's format (Cf) and separator (Zl, Zp, Zs but the blank) characters:
// they reorder, hide or break the text around them.
constexpr Range kHidden[] = {
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x08E2, 0x08E2},   {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},
    {0x2066, 0x206F},   {0x3000, 0x3000},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Covers the C0 and C1 controls, DEL and the surrogates, then the table above.
bool MustEscape(uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return true;
    }
    for (const Range& range : kHidden) {
        if (cp >= range.first && cp <= range.last) {
            return true;
        }
    }
    return false;
}

void AppendEscape(std::string& out, uint32_t value, bool byte) {
    char text[16];
    std::snprintf(text, sizeof text, byte ? "\\x%02X" : "\\u{%04X}", static_cast<unsigned>(value));
    out += text;
}

// The code point at `pos` and its length in bytes; length 0 for a byte that
// starts no valid UTF-8 sequence.
uint32_t Decode(std::string_view text, size_t pos, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[pos + i]); };
    const uint8_t lead = byte(0);
    length = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    size_t count = 0;
    uint32_t cp = 0;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes
    // to 0, which is below 0x80, and is refused.
    uint32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        count = 2, cp = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, cp = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, cp = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // is not read past it.
    if (pos + count > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < count; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        cp = cp << 6 | (byte(i) & 0x3F);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    length = count;
    return cp;
}

}  // namespace

// Expects a valid code point, since nothing is checked here. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendShown(std::string& out, uint32_t cp) {
    if (!MustEscape(cp)) {
        AppendUtf8(out, cp);
    } else {
        AppendEscape(out, cp, cp < 0x80);
    }
}

std::string ShownText(std::string_view utf8, size_t limit) {
    std::string out;
    size_t shown = 0;
    for (size_t pos = 0; pos < utf8.size();) {
        // The limit counts code points and bad bytes read, not characters written, so an escape
        // counts as one. The test runs only while input remains: a text of exactly `limit`
        // characters gets no ellipsis.
        if (shown == limit) {
            out += "\u2026";
            break;
        }
        size_t length = 0;
        const uint32_t cp = Decode(utf8, pos, length);
        if (length == 0) {
            AppendEscape(out, static_cast<uint8_t>(utf8[pos]), true);
            // Moving on by a single byte lets decoding pick up again at the next good character:
            // E2 82 41 gives \xE2, \x82 and then A.
            ++pos;
        } else {
            AppendShown(out, cp);
            pos += length;
        }
        ++shown;
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    for (size_t pos = 0; pos < utf8.size();) {
        size_t length = 0;
        uint32_t cp = Decode(utf8, pos, length);
        if (length == 0) {
            cp = 0xFFFD;
            length = 1;
        }
        pos += length;
        if (cp >= 0x10000) {
            // A surrogate pair carries the 20 bits left after subtracting 0x10000: U+1F600 leaves
            // 0xF600, which gives D83D and DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}
