/*
 * Turns memory files into images and memory contents into files, raw or Intel HEX. LoadMemoryImage
 * reads the file, picks the format and hands the content to ParseIntelHex or RawImage. Both build
 * an image as large as the memory, with a flag for each byte the file names, and refuse content
 * that does not fit. Saving goes the other way: MemoryFileText makes the text and SaveMemoryFile
 * writes and commits it. The CRC functions identify contents in the summaries.
 */
#include "bus/MemoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bus/HexText.h"
#include "bus/OutputFile.h"
#include "bus/WholeFile.h"
#include "text/ShownText.h"

namespace {

// A memory file is at most this big: the largest part, as HEX text.
constexpr off_t kMaxFileBytes = 16 << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kDosEndOfFile = 0x1A;

// Ignores case, so "A.HEX" matches ".hex". The size test comes first because the iterator
// arithmetic would otherwise start before the path. The casts matter because tolower is undefined
// for negative char values.
bool SameSuffix(std::string_view path, std::string_view suffix) {
    return path.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), path.end() - suffix.size(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Lines are split at the line feed alone, so the carriage return of a DOS line end is removed
// here, along with blanks and the DOS end-of-file character in any mix.
std::string_view TrimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t' ||
                             line.back() == kDosEndOfFile)) {
        line.remove_suffix(1);
    }
    return line;
}

// Built once, on first use. Each entry is its index after eight shift steps: 128 shifts down to 1
// in seven steps and the eighth gives 0xEDB88320.
const std::array<uint32_t, 256>& CrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

// The usual CRC-32 with the register inverted at start and end. With count 0 the bytes are not
// touched and the result is 0.
uint32_t Crc32(const uint8_t* bytes, size_t count) {
    const std::array<uint32_t, 256>& table = CrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::string CrcText(uint32_t crc) {
    char text[24];
    std::snprintf(text, sizeof text, "CRC-32 %08x", crc);
    return text;
}

// With bytes 3 to 6 named, First is 3 and End is 7. With none named both are 0, so First() >=
// End() is the test for an empty image.
uint32_t MemoryImage::First() const {
    const auto it = std::find(named.begin(), named.end(), true);
    return it == named.end() ? 0 : static_cast<uint32_t>(it - named.begin());
}

// The distance from the reverse iterator to rend is the index of the last named byte plus one.
uint32_t MemoryImage::End() const {
    const auto it = std::find(named.rbegin(), named.rend(), true);
    return static_cast<uint32_t>(named.rend() - it);
}

uint32_t MemoryImage::NamedCount() const {
    return static_cast<uint32_t>(std::count(named.begin(), named.end(), true));
}

// Packs the named bytes together in address order, so gaps and the position in the memory do not
// affect the result.
uint32_t MemoryImage::Crc32() const {
    std::vector<uint8_t> given;
    given.reserve(NamedCount());
    for (size_t i = 0; i < named.size(); ++i) {
        if (named[i]) {
            given.push_back(bytes[i]);
        }
    }
    // The leading :: is needed, as the member of the same name hides the free function.
    return ::Crc32(given.data(), given.size());
}

Result<MemoryImage> RawImage(std::string_view bytes, uint32_t memorySize, int64_t offset) {
    // The sign is tested before the cast, which would turn a negative offset into a huge number.
    // 200 bytes at offset 100 need 300 and are refused by a 256-byte memory. The text starts with
    // "holds" because LoadMemoryImage puts the file's name in front.
    if (offset < 0 || static_cast<uint64_t>(offset) + bytes.size() > memorySize) {
        return Result<MemoryImage>::Failure(
            offset == 0
                ? "holds " + std::to_string(bytes.size()) + " bytes, more than the memory's " +
                      std::to_string(memorySize)
                : "holds " + std::to_string(bytes.size()) + " bytes, which from " +
                      (offset < 0 ? "-" + FormatMemoryAddress(static_cast<uint32_t>(-offset))
                                  : FormatMemoryAddress(static_cast<uint32_t>(offset))) +
                      " do not fit the memory's " + std::to_string(memorySize));
    }
    MemoryImage image{std::vector<uint8_t>(memorySize, 0xFF), std::vector<bool>(memorySize)};
    for (size_t i = 0; i < bytes.size(); ++i) {
        image.bytes[static_cast<size_t>(offset) + i] = static_cast<uint8_t>(bytes[i]);
        image.named[static_cast<size_t>(offset) + i] = true;
    }
    return image;
}

bool LooksLikeIntelHex(std::string_view text) {
    // The mark has to go first, or the search below would find it instead of the colon.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    const size_t at = text.find_first_not_of(" \t\r\n");
    return at != std::string_view::npos && text[at] == ':';
}

// The first fault refuses the whole text, with its line number; a partly filled image is not
// returned. Offset is added to each data address and may be negative, so long as the result lies
// in the memory.
Result<MemoryImage> ParseIntelHex(std::string_view text, uint32_t memorySize, int64_t offset) {
    using Failed = Result<MemoryImage>;
    MemoryImage image{std::vector<uint8_t>(memorySize, 0xFF), std::vector<bool>(memorySize)};
    // Which line gave each address, to name both of two that disagree.
    std::vector<uint32_t> givenOn(memorySize, 0);
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    uint32_t base = 0;
    bool ended = false;
    size_t lineNumber = 0;
    size_t at = 0;
    while (at < text.size()) {
        // The last line may lack a line feed; it then runs to the end of the text.
        const size_t newline = text.find('\n', at);
        std::string_view line = TrimLineEnd(
            text.substr(at, newline == std::string_view::npos ? text.npos : newline - at));
        at = newline == std::string_view::npos ? text.size() : newline + 1;
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (ended) {
            // What DOS tools leave after the end: the end-of-file character.
            line.remove_prefix(std::min(line.find_first_not_of(kDosEndOfFile), line.size()));
        }
        if (line.empty()) {
            continue;
        }
        if (ended) {
            return Failed::Failure(where + "comes after the end record");
        }
        // The shortest record is the colon and ten digits: count, two address bytes, type and
        // checksum. The colon makes each whole record's length odd.
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) {
            return Failed::Failure(where + "is not an Intel HEX record");
        }
        std::vector<uint8_t> record;
        for (size_t i = 1; i + 1 < line.size(); i += 2) {
            const int high = HexDigitValue(line[i]);
            const int low = HexDigitValue(line[i + 1]);
            if (high < 0 || low < 0) {
                return Failed::Failure(where + "holds a character that is no hex digit");
            }
            record.push_back(static_cast<uint8_t>(high << 4 | low));
        }
        const size_t count = record[0];
        // The five are the count, two address bytes, type and checksum. ":02001000AB1231" has
        // count 2 and 7 bytes.
        if (record.size() != count + 5) {
            return Failed::Failure(where + "its length does not match its byte count");
        }
        uint8_t sum = 0;
        for (uint8_t b : record) {
            sum = static_cast<uint8_t>(sum + b);
        }
        // The checksum is chosen to bring the sum of all bytes to 0 modulo 256: in the record
        // above the others add up to 0xCF, and 0xCF + 0x31 = 0x100.
        if (sum != 0) {
            return Failed::Failure(where + "wrong checksum");
        }
        const uint32_t recordOffset = static_cast<uint32_t>(record[1]) << 8 | record[2];
        const uint8_t type = record[3];
        const uint8_t* data = record.data() + 4;
        switch (type) {
            case 0x00: {
                // Worked out in 64 bits so that a negative offset or a high base cannot wrap into
                // the memory's range. Base 0x10000, record offset 0x20 and offset -0x10000 give
                // 0x20.
                const int64_t start = static_cast<int64_t>(base) + recordOffset + offset;
                if (start < 0 || start + static_cast<int64_t>(count) > memorySize) {
                    return Failed::Failure(where + "names addresses beyond the memory's " +
                                           std::to_string(memorySize) + " bytes");
                }
                for (size_t i = 0; i < count; ++i) {
                    const size_t address = static_cast<size_t>(start) + i;
                    // Naming an address twice is accepted when the values agree; only a
                    // contradiction is refused.
                    if (image.named[address] && image.bytes[address] != data[i]) {
                        return Failed::Failure(where + "gives " +
                                               FormatMemoryAddress(static_cast<uint32_t>(address)) +
                                               " the value " + FormatAddress(data[i]) +
                                               ", but line " + std::to_string(givenOn[address]) +
                                               " gave it " + FormatAddress(image.bytes[address]));
                    }
                    image.bytes[address] = data[i];
                    image.named[address] = true;
                    givenOn[address] = static_cast<uint32_t>(lineNumber);
                }
                break;
            }
            case 0x01:
                // Parsing goes on after the end record, to refuse lines that still hold something.
                ended = true;
                break;
            case 0x02:
            case 0x04:
                if (count != 2) {
                    return Failed::Failure(where + "an address record holds two bytes");
                }
                // The new base replaces the old and holds until the next address record. Type 0x02
                // counts in units of 16 and type 0x04 in units of 65536, so 0x1000 in the first
                // and 0x0001 in the second both give 0x10000.
                base = (static_cast<uint32_t>(data[0]) << 8 | data[1]) << (type == 0x02 ? 4 : 16);
                break;
            case 0x03:
            case 0x05:
                break;  // a start address: nothing for a memory
            default:
                return Failed::Failure(where + "unknown record type " + std::to_string(type));
        }
    }
    // A file cut off at a line end has only valid records, so the missing end record is what gives
    // it away.
    if (!ended) {
        return Failed::Failure("no end record");
    }
    return image;
}

// Writes every byte, 0xFF included, in records of 16; the last may be shorter.
std::string IntelHexText(const std::vector<uint8_t>& bytes) {
    std::string text;
    char line[64];
    auto record = [&](uint32_t offset, uint8_t type, const uint8_t* data, size_t count) {
        uint8_t sum = static_cast<uint8_t>(count + (offset >> 8) + (offset & 0xFF) + type);
        int n = std::snprintf(line, sizeof line, ":%02X%04X%02X", static_cast<unsigned>(count),
                              offset & 0xFFFF, type);
        text.append(line, static_cast<size_t>(n));
        for (size_t i = 0; i < count; ++i) {
            sum = static_cast<uint8_t>(sum + data[i]);
            n = std::snprintf(line, sizeof line, "%02X", data[i]);
            text.append(line, static_cast<size_t>(n));
        }
        // The negated sum makes the record add up to 0. The end record sums to 1, so its checksum
        // is FF: ":00000001FF".
        n = std::snprintf(line, sizeof line, "%02X\n", static_cast<uint8_t>(-sum) & 0xFF);
        text.append(line, static_cast<size_t>(n));
    };
    for (size_t at = 0; at < bytes.size(); at += 16) {
        // Data records carry only 16 address bits, so each further 64 KiB starts with an
        // upper-address record. At 0x10000 that is ":020000040001F9". The first needs none, as the
        // base starts at 0.
        if (at % 65536 == 0 && at > 0) {
            const uint8_t upper[2] = {static_cast<uint8_t>(at >> 24),
                                      static_cast<uint8_t>(at >> 16)};
            record(0, 0x04, upper, 2);
        }
        record(static_cast<uint32_t>(at), 0x00, bytes.data() + at,
               std::min<size_t>(16, bytes.size() - at));
    }
    record(0, 0x01, nullptr, 0);
    return text;
}

bool IsHexFile(std::string_view path) {
    return SameSuffix(path, ".hex") || SameSuffix(path, ".ihx") || SameSuffix(path, ".ihex") ||
           SameSuffix(path, ".eep");
}

// Auto goes by the path alone here, whereas loading also looks at the content.
std::string MemoryFileText(std::string_view path, const std::vector<uint8_t>& bytes,
                           MemoryFormat format) {
    const bool hex =
        format == MemoryFormat::IntelHex || (format == MemoryFormat::Auto && IsHexFile(path));
    return hex ? IntelHexText(bytes) : std::string(bytes.begin(), bytes.end());
}

Result<void> SaveMemoryFile(OutputFile& file, std::string_view path,
                            const std::vector<uint8_t>& bytes, MemoryFormat format) {
    file.Write(MemoryFileText(path, bytes, format));
    return file.Commit();
}

Result<MemoryImage> LoadMemoryImage(const std::string& path, uint32_t memorySize,
                                    MemoryFormat format, int64_t offset) {
    using Failed = Result<MemoryImage>;
    const std::string shown = ShownFile(path);
    const Result<std::string> content =
        ReadWholeFile(path, "memory file", kMaxFileBytes, "is larger than any memory");
    if (!content) {
        return Failed::Failure(content.Error());
    }
    // Once a file is taken for HEX, by its name or its content, any fault in
    // it refuses it: never programmed as the text's own bytes.
    const bool hex =
        format == MemoryFormat::IntelHex ||
        (format == MemoryFormat::Auto && (IsHexFile(path) || LooksLikeIntelHex(*content)));
    Result<MemoryImage> image =
        hex ? ParseIntelHex(*content, memorySize, offset) : RawImage(*content, memorySize, offset);
    if (!image) {
        return Failed::Failure("memory file " + shown + image.Error());
    }
    // Reached, for instance, by a HEX file that holds only an end record.
    if (image->First() >= image->End()) {
        // Nothing to write or compare: an empty file proves nothing.
        return Failed::Failure("memory file " + shown + "names no bytes");
    }
    return image;
}
