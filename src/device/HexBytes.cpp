/*
 * Checks hex text and turns it into bytes, either into a caller's buffer or straight into the
 * adapter's write buffer.
 */
#include "device/HexBytes.h"

#include "device/I2CAdapter.h"

int IsHexText(std::string_view text) {
    for (char c : text) {
        if (HexDigitValue(c) < 0) {
            return -1;
        }
    }
    return 0;
}

// Runs of separators count as one, and empty text gives 0. With a blank as separator, "1 A2" gives
// 01 A2 and returns 2, while "123" returns -1. Tokens before a bad one have already been stored by
// then.
int32_t ParseHexByteList(std::string_view text, std::string_view separators, uint8_t* out,
                         int32_t capacity) {
    const auto isSeparator = [&](char c) { return separators.find(c) != std::string_view::npos; };
    size_t pos = 0;
    int32_t count = 0;
    for (;;) {
        while (pos < text.size() && isSeparator(text[pos])) {
            ++pos;
        }
        if (pos == text.size()) {
            break;
        }
        size_t end = pos;
        while (end < text.size() && !isSeparator(text[end])) {
            ++end;
        }
        const std::string_view token = text.substr(pos, end - pos);
        pos = end;
        if (IsHexText(token) != 0 || token.size() > 2 || count >= capacity) {
            return -1;
        }
        int value = 0;
        for (char c : token) {
            value = value * 16 + HexDigitValue(c);
        }
        if (out != nullptr) {
            out[count] = static_cast<uint8_t>(value);
        }
        ++count;
    }
    return count;
}

// Byte 0 is left for the slave address, which byteCount includes: two tokens give 3. Malformed
// text leaves byteCount unchanged.
int32_t I2CAdapter::ParseHexBytes(std::string_view text, std::string_view separators) {
    const int32_t count =
        ParseHexByteList(text, separators, writeBuffer.data() + 1, kWriteBufferSize - 1);
    if (count < 0) {
        return -1;
    }
    byteCount = count + 1;
    return byteCount;
}
