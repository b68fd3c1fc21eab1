#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/I2CAdapter.h"

class TransferLogSink;

// A transfer's rows: each report it exchanged, as the log shows them.
void LogReports(TransferLogSink& form, const MessageTransfer& done);

// `data` to the slave at `slave` (an 8-bit address byte) in one transfer
// made of the adapter's reports, its rows logged.
MessageTransfer LoggedWrite(I2CAdapter& adapter, TransferLogSink& form, uint8_t slave,
                            std::vector<uint8_t> data, CancelAt cancelAt = CancelAt::Report);

// `count` bytes from the slave, its rows logged; the bytes when it brought
// them all.
std::optional<std::vector<uint8_t>> LoggedRead(I2CAdapter& adapter, TransferLogSink& form,
                                               uint8_t slave, int32_t count,
                                               MessageTransfer* done = nullptr);

// `data` to the slave, then `count` bytes from it: one transfer with a
// repeated start where the library can hold the write open, else a write
// and, when it was taken, a read after it. `write` and `read` tell what each
// did (one transfer: both the same).
struct WriteThenRead {
    bool written = false;  // the slave took the write
    MessageTransfer write;
    MessageTransfer read;
    std::optional<std::vector<uint8_t>> bytes;
};
WriteThenRead LoggedWriteRead(I2CAdapter& adapter, TransferLogSink& form, uint8_t slave,
                              std::vector<uint8_t> data, int32_t count);
