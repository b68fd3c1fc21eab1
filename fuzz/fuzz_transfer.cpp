// Any transfer text: the reader never reads or writes out of bounds, what it
// accepts stays within i2ctransfer's limits, written out again it reads back
// the same, and the read lines have the shape i2ctransfer prints.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bus/TransferText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<std::vector<TransferMessage>> parsed = ParseTransferText(text);
    if (!parsed) {
        if (parsed.Error().empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    if (parsed->empty() || parsed->size() > kMostTransferMessages) {
        std::abort();
    }
    std::string again;
    std::vector<std::vector<uint8_t>> reads;
    size_t lines = 0;
    size_t bytes = 0;
    for (const TransferMessage& message : *parsed) {
        if (message.address < 0x08 || message.address > 0x77 ||
            message.data.size() != (message.read ? 0 : message.length)) {
            std::abort();
        }
        char word[32];
        std::snprintf(word, sizeof word, "%c%u@0x%02x", message.read ? 'r' : 'w',
                      static_cast<unsigned>(message.length),
                      static_cast<unsigned>(message.address));
        again += word;
        for (const uint8_t byte : message.data) {
            std::snprintf(word, sizeof word, " 0x%02x", static_cast<unsigned>(byte));
            again += word;
        }
        again += ' ';
        if (message.read) {
            reads.emplace_back(message.length, 0xA5);
            lines += message.length > 0 ? 1 : 0;
            bytes += message.length;
        }
    }
    const Result<std::vector<TransferMessage>> reread = ParseTransferText(again);
    if (!reread || reread->size() != parsed->size()) {
        std::abort();
    }
    for (size_t i = 0; i < parsed->size(); ++i) {
        const TransferMessage& a = (*parsed)[i];
        const TransferMessage& b = (*reread)[i];
        if (a.address != b.address || a.read != b.read || a.length != b.length ||
            a.data != b.data) {
            std::abort();
        }
    }
    const std::string printed = TransferReadLines(*parsed, reads);
    // Each byte "0xa5" and a blank or a line feed after it.
    if (printed.size() != bytes * 5 ||
        static_cast<size_t>(std::count(printed.begin(), printed.end(), '\n')) != lines) {
        std::abort();
    }
    return 0;
}
