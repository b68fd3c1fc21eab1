#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/I2CAdapter.h"

class TransferLogSink;

// The data bytes of a read's first `replyCount` replies when they bring
// exactly `count` bytes, none refused, and the read ended well.
std::optional<std::vector<uint8_t>> ReplyBytes(const ReportSlots& replies, int32_t replyCount,
                                               TransferResult result, int32_t count);

// A write's rows: each report sent, with its reply.
void LogWriteRows(TransferLogSink& form, const BusTransfer& write);

// A read's rows, and its bytes when it brought exactly `count`.
std::optional<std::vector<uint8_t>> LogReadRows(TransferLogSink& form, const BusTransfer& read,
                                                int32_t count);
