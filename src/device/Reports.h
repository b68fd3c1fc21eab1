#pragma once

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
