// Any text with any separator set: the parser never writes past its buffer,
// and accepted text formats and parses back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bus/HexText.h"
#include "device/I2CAdapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte says how many of the next bytes form the separator set.
    const size_t separatorCount = std::min<size_t>(data[0] % 8, size - 1);
    const std::string_view separators(reinterpret_cast<const char*>(data + 1), separatorCount);
    const std::string_view text(reinterpret_cast<const char*>(data + 1 + separatorCount),
                                size - 1 - separatorCount);

    static I2CAdapter adapter;
    adapter.byteCount = -7;
    const int32_t result = adapter.ParseHexBytes(text, separators);
    if (result == 0 || result < -1 || result > kWriteBufferSize) {
        std::abort();
    }
    if (result < 0) {
        if (adapter.byteCount != -7) {
            std::abort();  // a refused text must leave byteCount alone
        }
        return 0;
    }
    if (adapter.byteCount != result) {
        std::abort();
    }
    const std::span<const uint8_t> bytes(adapter.writeBuffer.data() + 1,
                                         static_cast<size_t>(result - 1));
    const std::string formatted = FormatHexBytes(bytes);
    if (formatted.size() != bytes.size() * 3 || (IsHexText(formatted) == 0 && !bytes.empty())) {
        std::abort();
    }
    I2CAdapter again;
    if (again.ParseHexBytes(formatted, " ") != result ||
        !std::equal(bytes.begin(), bytes.end(), again.writeBuffer.begin() + 1)) {
        std::abort();
    }
    for (uint8_t byte : bytes) {
        if (FormatHexByte(byte).size() != 2) {
            std::abort();
        }
    }
    return 0;
}
