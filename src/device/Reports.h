#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

// Reports as the host keeps them: each in a slot of 64 bytes, whatever the
// adapter's report size, the rest of the slot zero.
constexpr int kReportSlotSize = 64;
constexpr int kReportSlots = 32;  // the most reports one transfer builds or stores
constexpr int kWriteBufferSize = 1024;
constexpr int kProbedAddresses = 127;

using ReportSlot = std::array<uint8_t, kReportSlotSize>;
using ReportSlots = std::array<ReportSlot, kReportSlots>;
using FoundAddresses = std::array<uint8_t, kProbedAddresses>;

// How many bytes the 32 reports of one transfer carry on an adapter with this
// report size (two bytes of each report are its header): the bound of a write,
// its address byte included, and of a read. 0 for an unknown size.
constexpr int32_t ReportCapacity(int32_t reportSize) {
    return reportSize > 2 ? kReportSlots * (reportSize - 2) : 0;
}

// The log's rows of a write made of reports: its first `shown` reports, each
// followed by its reply when one came; `row(type, report)` gets each.
template <typename Row>
void ForEachWriteRow(const ReportSlots& reports, int32_t shown, const ReportSlots& replies,
                     int32_t replyCount, Row&& row) {
    for (int32_t i = 0; i < std::clamp(shown, 0, kReportSlots); ++i) {
        row("Write", reports[static_cast<size_t>(i)]);
        if (i < replyCount) {
            row("Read", replies[static_cast<size_t>(i)]);
        }
    }
}
