/*
 * Lays out memory contents as text, the header once and then one line per 16 bytes. Each line asks
 * the known callback about every address it shows, so unread bytes are told apart from real ones.
 */
#include "bus/MemoryDump.h"

#include <cstdio>

std::string MemoryDumpHeader() {
    return "       0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef";
}

char DumpChar(uint8_t b) {
    return b == 0x00 || b == 0xFF ? '.' : b < 0x20 || b >= 0x7F ? '?' : static_cast<char>(b);
}

std::string MemoryDumpLine(const std::vector<uint8_t>& bytes, uint32_t line,
                           const std::function<bool(uint32_t address)>& known) {
    char number[16];
    // Four digits are a minimum: from 0x10000 on the address takes five.
    std::snprintf(number, sizeof number, "%04x:", line);
    std::string hex = number;
    std::string chars;
    // Stops at the end of the bytes, so with 20 bytes the line at 16 shows four.
    for (uint32_t i = line; i < line + 16 && i < bytes.size(); ++i) {
        if (!known(i)) {
            hex += " XX";
            chars += 'X';
            continue;
        }
        const uint8_t b = bytes[i];
        std::snprintf(number, sizeof number, " %02x", b);
        hex += number;
        chars += DumpChar(b);
    }
    return hex + "    " + chars;
}

std::string MemoryDumpText(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t end) {
    std::string text = MemoryDumpHeader() + '\n';
    const auto known = [&](uint32_t i) { return i >= first && i < end; };
    for (uint32_t line = 0; line < bytes.size(); line += 16) {
        text += MemoryDumpLine(bytes, line, known) + '\n';
    }
    return text;
}
