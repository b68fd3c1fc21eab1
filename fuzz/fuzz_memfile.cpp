// Memory files and layouts as anyone may hand them over: the readers never
// fail on their own, a second strict reader written here agrees with the
// Intel HEX one on every text, and what the writer makes reads back the same.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/MemoryFile.h"
#include "bus/MemoryLayout.h"

namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Intel HEX by the letter: one record a line; blank lines, a byte order mark
// first, trailing blanks, CR and DOS end-of-file characters allowed; nothing
// after the end record but blanks and end-of-file characters.
std::optional<MemoryImage> StrictHex(std::string_view text, uint32_t size, int64_t offset) {
    MemoryImage image{std::vector<uint8_t>(size, 0xFF), std::vector<bool>(size)};
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.remove_prefix(3);
    }
    uint32_t base = 0;
    bool ended = false;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string line(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        while (!line.empty() && std::string_view(" \t\r\x1A").find(line.back()) != line.npos) {
            line.pop_back();
        }
        if (ended) {
            line.erase(0, line.find_first_not_of('\x1A') == line.npos
                              ? line.size()
                              : line.find_first_not_of('\x1A'));
        }
        if (line.empty()) {
            continue;
        }
        if (ended || line[0] != ':' || line.size() % 2 == 0 || line.size() < 11) {
            return std::nullopt;
        }
        std::vector<uint8_t> r;
        uint8_t sum = 0;
        for (size_t i = 1; i < line.size(); i += 2) {
            const int hi = Digit(line[i]);
            const int lo = Digit(line[i + 1]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            r.push_back(static_cast<uint8_t>(hi * 16 + lo));
            sum = static_cast<uint8_t>(sum + r.back());
        }
        if (r.size() != r[0] + 5u || sum != 0) {
            return std::nullopt;
        }
        const uint8_t type = r[3];
        if (type == 0) {
            const int64_t at = static_cast<int64_t>(base) + (r[1] << 8 | r[2]) + offset;
            if (at < 0 || at + r[0] > static_cast<int64_t>(size)) {
                return std::nullopt;
            }
            for (size_t i = 0; i < r[0]; ++i) {
                const size_t a = static_cast<size_t>(at) + i;
                if (image.named[a] && image.bytes[a] != r[4 + i]) {
                    return std::nullopt;
                }
                image.bytes[a] = r[4 + i];
                image.named[a] = true;
            }
        } else if (type == 1) {
            ended = true;
        } else if (type == 2 || type == 4) {
            if (r[0] != 2) {
                return std::nullopt;
            }
            base = static_cast<uint32_t>(r[4] << 8 | r[5]) << (type == 2 ? 4 : 16);
        } else if (type != 3 && type != 5) {
            return std::nullopt;
        }
    }
    if (!ended) {
        return std::nullopt;
    }
    return image;
}

bool Same(const MemoryImage& a, const MemoryImage& b) {
    return a.bytes == b.bytes && a.named == b.named;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto parts = KnownMemories();
    // Mostly the small parts (24C01 to 24C16): each run of a large one is slow.
    const MemoryLayout& layout =
        parts[(data[0] & 0x80) != 0 ? data[0] % parts.size() : data[0] % 5];
    const int64_t offset = static_cast<int8_t>(data[1]) * 16;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    const Result<MemoryImage> hex = ParseIntelHex(text, layout.size, offset);
    const std::optional<MemoryImage> strict = StrictHex(text, layout.size, offset);
    if (hex.Ok() != strict.has_value() || (hex && !Same(*hex, *strict))) {
        std::abort();
    }
    if (!hex && hex.Error().empty()) {
        std::abort();  // a refusal always says why
    }
    if (hex && layout.size <= 4096) {
        // What mem-read writes for this memory reads back the same (the small
        // parts: the large ones only make each run slow).
        const Result<MemoryImage> again = ParseIntelHex(IntelHexText(hex->bytes), layout.size);
        if (!again || again->bytes != hex->bytes || again->NamedCount() != layout.size) {
            std::abort();
        }
        if (hex->First() > hex->End() || hex->End() > layout.size) {
            std::abort();
        }
    }
    const Result<MemoryImage> raw = RawImage(text, layout.size, offset);
    if (raw && (raw->NamedCount() != text.size() || raw->End() > layout.size)) {
        std::abort();
    }
    (void)LooksLikeIntelHex(text);
    // Layouts from any text: whatever is accepted is one a command can use.
    const Result<MemoryLayout> parsed = ParseMemoryLayout(text.substr(0, 40));
    if (parsed && (parsed->page == 0 || parsed->size == 0 || parsed->page > parsed->size ||
                   (parsed->page & (parsed->page - 1)) != 0 || parsed->Blocks() > 8 ||
                   (parsed->addressBytes != 1 && parsed->addressBytes != 2))) {
        std::abort();
    }
    return 0;
}
