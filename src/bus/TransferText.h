#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/Result.h"

// One message of a combined transfer as i2ctransfer users write it: to or
// from a 7-bit address; a write's bytes, or how many bytes a read asks for.
struct TransferMessage {
    uint8_t address = 0;
    bool read = false;
    uint16_t length = 0;
    std::vector<uint8_t> data;  // a write's bytes, `length` of them
};

// The most messages one transfer carries, as the kernel's I2C_RDWR allows.
constexpr size_t kMostTransferMessages = 42;

// "w1@0x48 0x10 r2 w1@0x50 0x00 r4": messages as i2ctransfer reads them.
// `{r|w}LENGTH[@ADDRESS]`, the address 0x08 to 0x77 and kept for the messages
// after it; a write's LENGTH bytes follow; every number as strtol reads it
// (0x10, 16, 020: hex, decimal, octal), the last byte written may end in `=`
// (repeat it), `+` or `-` (count up or down) or `p` (i2ctransfer's pseudo-
// random sequence) to fill the rest of the message. The reason for a text
// that is none, naming the word.
Result<std::vector<TransferMessage>> ParseTransferText(std::string_view text);

// What `i2ctransfer -y` prints for the read messages: one line each, every
// byte as 0x%02x, nothing for a read of no bytes.
std::string TransferReadLines(const std::vector<TransferMessage>& messages,
                              const std::vector<std::vector<uint8_t>>& reads);
