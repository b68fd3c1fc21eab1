#include "bus/TransferRows.h"

#include <algorithm>

#include "bus/BusForm.h"

void LogWriteRows(TransferLogSink& form, const BusTransfer& write) {
    form.AddWriteRows(write.writeReports, write.ShownReports(), write.replies, write.replyCount);
}

std::optional<std::vector<uint8_t>> LogReadRows(TransferLogSink& form, const BusTransfer& read,
                                                int32_t count) {
    for (int32_t i = 0; i < std::clamp(read.replyCount, 0, kReportSlots); ++i) {
        form.AddReportRow("Read", read.replies[static_cast<size_t>(i)]);
    }
    return read.ReadBytes(count);
}
