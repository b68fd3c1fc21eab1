/*
 * Turns a line of i2ctransfer-style words into messages, and the bytes read back into printable
 * lines. The parser takes one word at a time in one of two states: while a write still lacks
 * bytes, a word is data; otherwise it opens a new message. The last address named carries over to
 * later messages. The first bad word ends the parse with a reason, and no partial list is
 * returned.
 */
#include "bus/TransferText.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "device/HexBytes.h"
#include "text/Numbers.h"

namespace {

using Parsed = Result<std::vector<TransferMessage>>;

// The word is cut at 40 bytes, so the reason stays short however long the input is.
Parsed Refuse(std::string_view word, const std::string& why) {
    return Parsed::Failure("'" + std::string(word.substr(0, 40)) + "': " + why);
}

}  // namespace

Result<std::vector<TransferMessage>> ParseTransferText(std::string_view text) {
    std::vector<TransferMessage> messages;
    std::optional<uint8_t> address;
    // Points into `messages`, which is sound because no message is added while it is set: a
    // push_back could move the elements and leave it dangling.
    TransferMessage* filling = nullptr;  // a write still waiting for its bytes
    size_t start = 0;
    while (start < text.size()) {
        if (text[start] == ' ' || text[start] == '\t') {
            ++start;
            continue;
        }
        size_t end = start;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') {
            ++end;
        }
        const std::string_view word = text.substr(start, end - start);
        start = end;
        if (filling != nullptr) {
            size_t used = 0;
            const std::optional<uint32_t> value = ToolsNumber(word, used);
            if (!value || *value > 0xFF) {
                return Refuse(word, "a data byte is a number from 0 to 0xff");
            }
            // What follows the number within the same word: in "0x10+" the number takes four
            // characters and the suffix is "+".
            const std::string_view suffix = word.substr(used);
            if (suffix.size() > 1 ||
                (suffix.size() == 1 &&
                 std::string_view("=+-p").find(suffix[0]) == std::string_view::npos)) {
                return Refuse(word, "a data byte may end in =, +, - or p, and nothing else");
            }
            auto byte = static_cast<uint8_t>(*value);
            // Runs once without a suffix, else until the message is full: "w4@0x50 1+" gives 1, 2,
            // 3, 4. A suffix on the byte that completes the message adds nothing more. Counting
            // wraps within 8 bits, so 0xff+ goes on with 0x00.
            do {
                filling->data.push_back(byte);
                switch (suffix.empty() ? '\0' : suffix[0]) {
                    // From 0 the next byte is 0x50: 0 ^ 27 = 27, plus 13 is 40, and 40 rotated
                    // left by one bit is 80.
                    case 'p':  // i2ctransfer's sequence: an 8-bit AXR, a = 13, b = 27
                        byte = static_cast<uint8_t>((byte ^ 27) + 13);
                        byte = static_cast<uint8_t>(byte << 1 | byte >> 7);
                        break;
                    case '+':
                        ++byte;
                        break;
                    case '-':
                        --byte;
                        break;
                    default:
                        break;
                }
            } while (!suffix.empty() && filling->data.size() < filling->length);
            if (filling->data.size() == filling->length) {
                filling = nullptr;
            }
            continue;
        }
        if (messages.size() == kMostTransferMessages) {
            return Refuse(word, "at most 42 messages in one transfer");
        }
        TransferMessage message;
        if (word[0] != 'r' && word[0] != 'w') {
            return Refuse(word, "a message begins with r (read) or w (write) and its length");
        }
        message.read = word[0] == 'r';
        size_t used = 0;
        const std::optional<uint32_t> length = ToolsNumber(word.substr(1), used);
        if (!length || *length > 0xFFFF) {
            return Refuse(word, "the length is a number from 0 to 65535");
        }
        message.length = static_cast<uint16_t>(*length);
        const std::string_view rest = word.substr(1 + used);
        if (!rest.empty()) {
            if (rest[0] != '@') {
                return Refuse(word, "the length is followed by @ and the address, or by nothing");
            }
            // As i2c-tools reads a chip address: as strtol does, 0x48 or 72.
            const std::string_view digits = rest.substr(1);
            size_t taken = 0;
            const std::optional<uint32_t> number = ToolsNumber(digits, taken);
            // The whole of the text after @ has to be the number, so "0x48x" is refused.
            if (!number || taken != digits.size() || digits.empty()) {
                return Refuse(word, "the address is a number, 0x08 to 0x77");
            }
            const uint32_t value = *number;
            if (value < 0x08 || value > 0x77) {
                return Refuse(word, "the address is out of range (0x08-0x77)");
            }
            // Outlives this message: in "w1@0x48 0x10 r2" the read goes to 0x48 too.
            address = static_cast<uint8_t>(value);
        } else if (!address) {
            return Refuse(word, "the first message names its address (@0x50)");
        }
        message.address = *address;
        messages.push_back(std::move(message));
        // The pointer is taken after the push_back, from the element in the list and not from the
        // local that was moved. A write of length 0 waits for nothing, so the next word opens a
        // message.
        if (!messages.back().read && messages.back().length > 0) {
            filling = &messages.back();
            filling->data.reserve(filling->length);
        }
    }
    // The text ended inside a write: "w3@0x50 1 2" is refused with 2 of its 3 bytes.
    if (filling != nullptr) {
        return Parsed::Failure("the last write has " + std::to_string(filling->data.size()) +
                               " of its " + std::to_string(filling->length) + " bytes");
    }
    if (messages.empty()) {
        return Parsed::Failure("no message to transfer");
    }
    return messages;
}

std::string TransferReadLines(const std::vector<TransferMessage>& messages,
                              const std::vector<std::vector<uint8_t>>& reads) {
    std::string text;
    size_t next = 0;
    for (const TransferMessage& message : messages) {
        if (!message.read) {
            continue;
        }
        const std::vector<uint8_t>* bytes = next < reads.size() ? &reads[next] : nullptr;
        // Counted for each read message, even one that prints nothing, so that `reads` stays in
        // step with the read messages. A read beyond the end of `reads` is passed over.
        ++next;
        if (bytes == nullptr || bytes->empty()) {
            continue;
        }
        for (size_t i = 0; i < bytes->size(); ++i) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02x", (*bytes)[i]);
            text += byte;
            text += i + 1 < bytes->size() ? ' ' : '\n';
        }
    }
    return text;
}
