#include "bus/MemoryLayout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bus/HexText.h"
#include "text/ShownText.h"

namespace {

const MemoryLayout kKnown[] = {
    {"24C01", 128, 8, 1},      {"24C02", 256, 8, 1},     {"24C04", 512, 16, 1},
    {"24C08", 1024, 16, 1},    {"24C16", 2048, 16, 1},   {"24C32", 4096, 32, 2},
    {"24C64", 8192, 32, 2},    {"24C128", 16384, 64, 2}, {"24C256", 32768, 64, 2},
    {"24C512", 65536, 128, 2},
};

constexpr uint32_t kMaxSize = 65536;
constexpr uint32_t kMaxBlocks = 8;
// A memory file is at most this big: the largest part, as HEX text.
constexpr off_t kMaxFileBytes = 4 << 20;

bool Decimal(std::string_view text, uint32_t& value) {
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

uint32_t MemoryLayout::Blocks() const {
    uint32_t blocks = 1;
    while (addressBytes == 1 && blocks * 256 < size) {
        blocks *= 2;
    }
    return blocks;
}

std::span<const MemoryLayout> KnownMemories() {
    return kKnown;
}

std::optional<MemoryLayout> ParseMemoryLayout(std::string_view text, std::string& error) {
    for (const MemoryLayout& known : kKnown) {
        if (SameName(text, known.name)) {
            return known;
        }
    }
    const size_t comma1 = text.find(',');
    const size_t comma2 = comma1 == std::string_view::npos ? comma1 : text.find(',', comma1 + 1);
    MemoryLayout layout;
    if (comma2 == std::string_view::npos || !Decimal(text.substr(0, comma1), layout.size) ||
        !Decimal(text.substr(comma1 + 1, comma2 - comma1 - 1), layout.page) ||
        !Decimal(text.substr(comma2 + 1), layout.addressBytes)) {
        error = "unknown memory '" + ShownText(std::string(text)) +
                "': name a part (24C01 ... 24C512) or give SIZE,PAGE,ADDRESS-BYTES";
        return std::nullopt;
    }
    layout.name = std::string(text);
    if (layout.size < 1 || layout.size > kMaxSize) {
        error = "memory size " + std::to_string(layout.size) + ": from 1 to 65536 bytes";
    } else if (layout.page < 1 || layout.page > std::min<uint32_t>(layout.size, 256)) {
        error =
            "page size " + std::to_string(layout.page) + ": from 1 to 256 bytes, at most the size";
    } else if (layout.addressBytes != 1 && layout.addressBytes != 2) {
        error = "address bytes " + std::to_string(layout.addressBytes) + ": 1 or 2";
    } else if (layout.Blocks() > kMaxBlocks) {
        error = "with one address byte a memory holds at most 2048 bytes";
    } else if (256 % layout.page != 0 && layout.addressBytes == 1 && layout.size > 256) {
        error = "with one address byte the page size must divide 256";
    } else {
        return layout;
    }
    return std::nullopt;
}

uint32_t MemoryImage::First() const {
    const auto it = std::find(named.begin(), named.end(), true);
    return static_cast<uint32_t>(it - named.begin());
}

uint32_t MemoryImage::End() const {
    const auto it = std::find(named.rbegin(), named.rend(), true);
    return static_cast<uint32_t>(named.rend() - it);
}

std::optional<MemoryImage> RawImage(std::string_view bytes, uint32_t memorySize,
                                    std::string& error) {
    if (bytes.size() > memorySize) {
        error = "holds " + std::to_string(bytes.size()) + " bytes, more than the memory's " +
                std::to_string(memorySize);
        return std::nullopt;
    }
    MemoryImage image{std::vector<uint8_t>(memorySize, 0xFF), std::vector<bool>(memorySize)};
    for (size_t i = 0; i < bytes.size(); ++i) {
        image.bytes[i] = static_cast<uint8_t>(bytes[i]);
        image.named[i] = true;
    }
    return image;
}

std::optional<MemoryImage> ParseIntelHex(std::string_view text, uint32_t memorySize,
                                         std::string& error) {
    MemoryImage image{std::vector<uint8_t>(memorySize, 0xFF), std::vector<bool>(memorySize)};
    uint32_t base = 0;
    bool ended = false;
    size_t lineNumber = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t newline = text.find('\n', at);
        std::string_view line =
            text.substr(at, newline == std::string_view::npos ? text.npos : newline - at);
        at = newline == std::string_view::npos ? text.size() : newline + 1;
        ++lineNumber;
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.empty()) {
            continue;
        }
        if (ended) {
            error = where + "comes after the end record";
            return std::nullopt;
        }
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) {
            error = where + "is not an Intel HEX record";
            return std::nullopt;
        }
        std::vector<uint8_t> record;
        for (size_t i = 1; i + 1 < line.size(); i += 2) {
            const int high = HexDigitValue(line[i]);
            const int low = HexDigitValue(line[i + 1]);
            if (high < 0 || low < 0) {
                error = where + "holds a character that is no hex digit";
                return std::nullopt;
            }
            record.push_back(static_cast<uint8_t>(high << 4 | low));
        }
        const size_t count = record[0];
        if (record.size() != count + 5) {
            error = where + "its length does not match its byte count";
            return std::nullopt;
        }
        uint8_t sum = 0;
        for (uint8_t b : record) {
            sum = static_cast<uint8_t>(sum + b);
        }
        if (sum != 0) {
            error = where + "wrong checksum";
            return std::nullopt;
        }
        const uint32_t offset = static_cast<uint32_t>(record[1]) << 8 | record[2];
        const uint8_t type = record[3];
        const uint8_t* data = record.data() + 4;
        switch (type) {
            case 0x00: {
                const uint64_t start = static_cast<uint64_t>(base) + offset;
                if (start + count > memorySize) {
                    error = where + "names addresses beyond the memory's " +
                            std::to_string(memorySize) + " bytes";
                    return std::nullopt;
                }
                for (size_t i = 0; i < count; ++i) {
                    image.bytes[start + i] = data[i];
                    image.named[start + i] = true;
                }
                break;
            }
            case 0x01:
                ended = true;
                break;
            case 0x02:
            case 0x04:
                if (count != 2) {
                    error = where + "an address record holds two bytes";
                    return std::nullopt;
                }
                base = (static_cast<uint32_t>(data[0]) << 8 | data[1]) << (type == 0x02 ? 4 : 16);
                break;
            case 0x03:
            case 0x05:
                break;  // a start address: nothing for a memory
            default:
                error = where + "unknown record type " + std::to_string(type);
                return std::nullopt;
        }
    }
    if (!ended) {
        error = "no end record";
        return std::nullopt;
    }
    return image;
}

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
        n = std::snprintf(line, sizeof line, "%02X\n", static_cast<uint8_t>(-sum) & 0xFF);
        text.append(line, static_cast<size_t>(n));
    };
    for (size_t at = 0; at < bytes.size(); at += 16) {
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
    return path.size() >= 4 && SameName(path.substr(path.size() - 4), ".hex");
}

std::string MemoryFileText(std::string_view path, const std::vector<uint8_t>& bytes) {
    return IsHexFile(path) ? IntelHexText(bytes) : std::string(bytes.begin(), bytes.end());
}

std::optional<MemoryImage> LoadMemoryImage(const std::string& path, uint32_t memorySize,
                                           std::string& error) {
    const bool standardInput = path == "-";
    const std::string shown = standardInput ? "standard input: " : "'" + ShownName(path) + "': ";
    const int fd = standardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read memory file " + shown + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::string content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > kMaxFileBytes) {
        ::close(fd);
        error = "memory file " + shown + "is larger than any memory";
        return std::nullopt;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = "cannot read memory file " + shown + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(got));
        if (content.size() > static_cast<size_t>(kMaxFileBytes)) {
            ::close(fd);
            error = "memory file " + shown + "is larger than any memory";
            return std::nullopt;
        }
    }
    ::close(fd);
    std::string why;
    std::optional<MemoryImage> image = IsHexFile(path) ? ParseIntelHex(content, memorySize, why)
                                                       : RawImage(content, memorySize, why);
    if (!image) {
        error = "memory file " + shown + why;
    }
    return image;
}
