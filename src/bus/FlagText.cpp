/*
 * Puts the flag byte of a report into words. ExplainRow takes a row's report and type from the
 * log, and ExplainFlag chooses how to read the flag from the report's first byte and that type,
 * since the same bits mean different things in a write, its reply and a read reply.
 */
#include "bus/FlagText.h"

#include <cstdio>

#include "bus/TransferLog.h"
#include "device/ReportFormat.h"

namespace {

using report::kCountMask;
using report::kFirst;
using report::kLast;
constexpr uint8_t kWriteReport = report::kOpWrite;
constexpr uint8_t kReadReport = report::kOpRead;
constexpr uint8_t kErrorFlag = report::kNack;

std::string Hex(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string Bytes(int count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Writes the bits from high to low with a blank between the nibbles: 0x85 becomes "1000 0101".
std::string Unknown(uint8_t flag) {
    std::string bits;
    for (int bit = 7; bit >= 0; --bit) {
        bits += (flag >> bit & 1) != 0 ? '1' : '0';
        if (bit == 4) {
            bits += ' ';
        }
    }
    return "fits no known pattern: " + Hex(flag) + " (bits " + bits + ")";
}

// A count of zero fits no pattern, whatever the other bits say. A transfer that fits one report
// carries both the first and the last mark.
std::string WriteReport(uint8_t flag) {
    const int count = flag & kCountMask;
    if (count == 0) {
        return Unknown(flag);
    }
    std::string text;
    if ((flag & kFirst) != 0) {
        text += "first report of the transfer, ";
    }
    if ((flag & kLast) != 0) {
        text += "last report, ";
    }
    if ((flag & (kFirst | kLast)) == 0) {
        text += "continued report, ";
    }
    return text + Bytes(count) + " in this report";
}

}  // namespace

std::string ExplainFlag(std::string_view type, const ReportSlot& report) {
    const uint8_t flag = report[1];
    if (report[0] == kWriteReport && type == "Write") {
        return WriteReport(flag);
    }
    if (report[0] == kWriteReport && type == "Read") {
        if (flag == 0x00) {
            return "acknowledged";
        }
        return flag == kErrorFlag ? "not acknowledged (0x80)" : Unknown(flag);
    }
    if (report[0] == kReadReport && type == "Read") {
        // Tested before the size, so a flag with the error bit is not taken for a byte count.
        if ((flag & kErrorFlag) != 0) {
            return "error (" + Hex(flag) + ")";
        }
        // The first two bytes of a slot are the report's first byte and this flag, which leaves
        // the slot size less 2 for data.
        if (flag > kReportSlotSize - 2) {
            return "claims " + Bytes(flag) + ", more than a report holds (" +
                   std::to_string(kReportSlotSize - 2) + ")";
        }
        return Bytes(flag);
    }
    return Unknown(flag);
}

std::string ExplainRow(const TransferLog& log, size_t row) {
    const ReportSlot* report = log.ReportAt(row);
    return report == nullptr ? std::string() : ExplainFlag(log.Cell(row, 0), *report);
}
