/*
 * Sends writes, reads and write-then-read pairs through the adapter and passes the reports they
 * exchanged to the log sink. The 8-bit slave byte is shifted down to a 7-bit address, so 0xA0
 * becomes 0x50. Rows are logged right after a transfer returns, whether it was made or not. Where
 * the adapter cannot combine messages, the pair is built from the single write and the single
 * read.
 */
#include "bus/TransferRows.h"

#include <utility>

#include "bus/BusForm.h"

void LogReports(TransferLogSink& form, const MessageTransfer& done) {
    // A transfer that exchanged no reports leaves no time mark either.
    if (!done.reports.empty()) {
        form.MarkTransfer(done.at);
    }
    for (const LoggedReport& row : done.reports) {
        form.AddReportRow(row.type, row.report);
    }
}

MessageTransfer LoggedWrite(I2CAdapter& adapter, TransferLogSink& form, uint8_t slave,
                            std::vector<uint8_t> data, CancelAt cancelAt) {
    std::vector<I2CMessage> messages{{static_cast<uint8_t>(slave >> 1), false, std::move(data)}};
    MessageTransfer done = adapter.Transfer(messages, Route::Reports, cancelAt);
    LogReports(form, done);
    return done;
}

std::optional<std::vector<uint8_t>> LoggedRead(I2CAdapter& adapter, TransferLogSink& form,
                                               uint8_t slave, int32_t count,
                                               MessageTransfer* done) {
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge buffer
    // size.
    std::vector<I2CMessage> messages{
        {static_cast<uint8_t>(slave >> 1), true,
         std::vector<uint8_t>(static_cast<size_t>(std::max(count, 0)))}};
    MessageTransfer read = adapter.Transfer(messages, Route::Reports);
    LogReports(form, read);
    // Taken before `read` is moved into `done`, since the return still needs it.
    const bool made = read.made;
    if (done != nullptr) {
        *done = std::move(read);
    }
    return made ? std::optional(std::move(messages[0].bytes)) : std::nullopt;
}

WriteThenRead LoggedWriteRead(I2CAdapter& adapter, TransferLogSink& form, uint8_t slave,
                              std::vector<uint8_t> data, int32_t count) {
    WriteThenRead both;
    if (!adapter.CanCombine()) {
        both.write = LoggedWrite(adapter, form, slave, std::move(data));
        both.written = both.write.made;
        if (both.written) {
            both.bytes = LoggedRead(adapter, form, slave, count, &both.read);
        } else {
            // The read was not tried, so `read` carries the failed write's result.
            both.read = both.write;
        }
        return both;
    }
    const auto address = static_cast<uint8_t>(slave >> 1);
    std::vector<I2CMessage> messages{
        {address, false, std::move(data)},
        {address, true, std::vector<uint8_t>(static_cast<size_t>(std::max(count, 0)))}};
    both.write = adapter.Transfer(messages, Route::Reports);
    LogReports(form, both.write);
    // Judged from the first message alone, so `written` can be true while `bytes` stays empty
    // because the read part failed.
    both.written = both.write.outcomes[0].fate == MessageFate::Acknowledged;
    if (both.write.made) {
        both.bytes = std::move(messages[1].bytes);
    }
    both.read = both.write;
    return both;
}
