/*
 * Formats bytes and addresses as hex text, with lowercase digits for data and uppercase ones for
 * addresses.
 */
#include "bus/HexText.h"

#include <cstdio>

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

}  // namespace

std::string FormatHexBytes(std::span<const uint8_t> bytes) {
    std::string text;
    // Three characters a byte, the last blank included: 0x0A, 0xFF gives "0a ff ".
    text.reserve(bytes.size() * 3);
    for (uint8_t byte : bytes) {
        text += kLowerDigits[byte >> 4];
        text += kLowerDigits[byte & 0x0F];
        text += ' ';
    }
    return text;
}

std::string FormatHexByte(uint8_t byte) {
    return {kLowerDigits[byte >> 4], kLowerDigits[byte & 0x0F]};
}

std::string FormatAddress(uint8_t address) {
    return {'0', 'x', kUpperDigits[address >> 4], kUpperDigits[address & 0x0F]};
}

// Four digits are a minimum: 0x50 gives "0x0050", 0x12345 gives "0x12345".
std::string FormatMemoryAddress(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", address);
    return text;
}
