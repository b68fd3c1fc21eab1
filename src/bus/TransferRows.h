#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/I2CAdapter.h"

class TransferLogSink;

// A write's rows: each report sent, with its reply.
void LogWriteRows(TransferLogSink& form, const BusTransfer& write);

// A read's rows, and its bytes when it brought exactly `count`.
std::optional<std::vector<uint8_t>> LogReadRows(TransferLogSink& form, const BusTransfer& read,
                                                int32_t count);
