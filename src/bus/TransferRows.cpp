#include "bus/TransferRows.h"

#include <algorithm>

#include "bus/BusForm.h"
#include "device/ReportFormat.h"

std::optional<std::vector<uint8_t>> ReplyBytes(const ReportSlots& replies, int32_t replyCount,
                                               TransferResult result, int32_t count) {
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < std::clamp(replyCount, 0, kReportSlots); ++i) {
        const ReportSlot& reply = replies[static_cast<size_t>(i)];
        const size_t n = reply[1];
        if ((n & report::kNack) != 0 || n + 2 > reply.size() ||
            bytes.size() + n > static_cast<size_t>(count)) {
            return std::nullopt;
        }
        bytes.insert(bytes.end(), reply.begin() + 2, reply.begin() + 2 + static_cast<ptrdiff_t>(n));
    }
    if (result != TransferResult::Ok || bytes.size() != static_cast<size_t>(count)) {
        return std::nullopt;
    }
    return bytes;
}

void LogWriteRows(TransferLogSink& form, const BusTransfer& write) {
    const int32_t shown = write.result == TransferResult::Ok ? write.reportCount : write.replyCount;
    form.AddWriteRows(write.writeReports, shown, write.replies, write.replyCount);
}

std::optional<std::vector<uint8_t>> LogReadRows(TransferLogSink& form, const BusTransfer& read,
                                                int32_t count) {
    for (int32_t i = 0; i < std::clamp(read.replyCount, 0, kReportSlots); ++i) {
        form.AddReportRow("Read", read.replies[static_cast<size_t>(i)]);
    }
    return ReplyBytes(read.replies, read.replyCount, read.result, count);
}
