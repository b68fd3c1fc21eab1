/*
 * Turns the text naming a serial EEPROM into a checked MemoryLayout. ParseMemoryLayout tries the
 * name as typed and its folded form against the table first, and only then reads the text as three
 * numbers. Table entries are returned as they stand, while a custom shape must pass the range
 * checks, so later code can divide by the page size and count blocks without checking again.
 */
#include "bus/MemoryLayout.h"

#include <algorithm>
#include <cctype>

#include "text/ShownText.h"

namespace {

const MemoryLayout kKnown[] = {
    {"24C01", 128, 8, 1},      {"24C02", 256, 8, 1},        {"24C04", 512, 16, 1},
    {"24C08", 1024, 16, 1},    {"24C16", 2048, 16, 1},      {"24C32", 4096, 32, 2},
    {"24C64", 8192, 32, 2},    {"24C128", 16384, 64, 2},    {"24C256", 32768, 64, 2},
    {"24C512", 65536, 128, 2}, {"24C1024", 131072, 256, 2}, {"24M02", 262144, 256, 2},
};

// The largest custom size, equal to the table's largest part. It is checked before Blocks() runs,
// which keeps the doubling there far from overflow.
constexpr uint32_t kMaxSize = 262144;
constexpr uint32_t kMaxBlocks = 8;

// The makers' names of the same parts: a maker's prefix, then 24, the family
// letters and the size (AT24C256, 24LC256, M24C64, 24AA02, CAT24C16, 24FC512).
std::string FoldedPartName(std::string_view text) {
    // Upper case first, because the prefixes and families below are compared exactly.
    std::string name;
    for (char c : text) {
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    static const char* const kPrefixes[] = {"CAT", "AT", "BR", "M", "S"};
    for (const char* prefix : kPrefixes) {
        const std::string p = prefix;
        // A prefix goes only when "24" and at least one more character follow it, so AT24C256
        // becomes 24C256 and M24M02 becomes 24M02, while a name that merely begins with M or S
        // stays whole.
        if (name.size() > p.size() + 2 && name.compare(0, p.size(), p) == 0 &&
            name.compare(p.size(), 2, "24") == 0) {
            name.erase(0, p.size());
            break;
        }
    }
    static const char* const kFamilies[] = {"LC", "AA", "FC", "CW", "CS"};
    for (const char* family : kFamilies) {
        const std::string f = std::string("24") + family;
        if (name.compare(0, f.size(), f) == 0) {
            // The family letters give way to a plain C: 24LC256 becomes 24C256, and 24AA02 becomes
            // 24C02.
            return "24C" + name.substr(f.size());
        }
    }
    return name;
}

bool PowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

bool Decimal(std::string_view text, uint32_t& value) {
    // Six digits hold the largest size, 262144, and keep the sum below from overflowing. Signs and
    // blanks are refused, and a failure may leave `value` half built.
    if (text.empty() || text.size() > 6) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

const char* const kWrongPartWarning =
    "Name the part exactly: a memory with one address byte (24C01 to 24C16) read as one "
    "with two (24C32 and up) takes the second address byte as data and writes it.";

uint32_t MemoryLayout::Blocks() const {
    uint32_t blocks = 1;
    // Doubling rounds up to a power of two: 512 bytes with one address byte give 2 blocks of 256,
    // and 600 bytes give 4.
    while (blocks * BlockSize() < size) {
        blocks *= 2;
    }
    return blocks;
}

std::span<const MemoryLayout> KnownMemories() {
    return kKnown;
}

Result<MemoryLayout> ParseMemoryLayout(std::string_view text) {
    const std::string folded = FoldedPartName(text);
    for (const MemoryLayout& known : kKnown) {
        if (SameName(text, known.name) || SameName(folded, known.name)) {
            return known;
        }
    }
    const size_t comma1 = text.find(',');
    // Without a first comma the npos is passed on, so the test below needs to look at comma2
    // alone. A third comma lands in the last field, where Decimal refuses it.
    const size_t comma2 = comma1 == std::string_view::npos ? comma1 : text.find(',', comma1 + 1);
    MemoryLayout layout;
    if (comma2 == std::string_view::npos || !Decimal(text.substr(0, comma1), layout.size) ||
        !Decimal(text.substr(comma1 + 1, comma2 - comma1 - 1), layout.page) ||
        !Decimal(text.substr(comma2 + 1), layout.addressBytes)) {
        return Result<MemoryLayout>::Failure(
            "unknown memory '" + ShownText(std::string(text)) +
            "': name a part (24C01 ... 24C512, 24C1024, 24M02) or give "
            "SIZE,PAGE,ADDRESS-BYTES");
    }
    layout.name = std::string(text);
    std::string error;
    // The order matters: the page limit below depends on the size, and Blocks() on a valid address
    // byte count.
    if (layout.size < 1 || layout.size > kMaxSize) {
        error = "memory size " + std::to_string(layout.size) + ": from 1 to 262144 bytes";
    } else if (!PowerOfTwo(layout.page) || layout.page > std::min<uint32_t>(layout.size, 256)) {
        error = "page size " + std::to_string(layout.page) +
                ": a power of two from 1 to 256 bytes, at most the size";
    } else if (layout.addressBytes != 1 && layout.addressBytes != 2) {
        error = "address bytes " + std::to_string(layout.addressBytes) + ": 1 or 2";
    } else if (layout.Blocks() > kMaxBlocks) {
        error = "with one address byte a memory holds at most 2048 bytes";
    } else {
        return layout;
    }
    return Result<MemoryLayout>::Failure(error);
}
