#pragma once

#include <string>
#include <string_view>

#include "bus/CommandOutcome.h"

class TransferLogSink;
class I2CAdapter;
class MessagePort;

// What a transfer command did: its outcome (the last read message's bytes as
// its data, for expect) and the lines i2ctransfer -y prints for its reads.
struct TransferRun {
    CommandOutcome outcome;
    std::string readLines;
};

// `transfer TEXT`: the messages of an i2ctransfer text in one combined
// transfer on `adapter`, its reports in the form's log; a failure is one
// message naming the address and the cause. A text that is no transfer is
// said the same way (front ends check scripts before the bus).
TransferRun RunTransfer(I2CAdapter& adapter, TransferLogSink& form, MessagePort& messages,
                        std::string_view text);
