#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "device/Reports.h"

class TransferLog;

// What a report row's Flag byte means, in plain words, by the report's own
// first byte and the row's Typ: a write report ("first report of the transfer,
// last report, 5 bytes in this report"), a reply to a write ("acknowledged",
// "not acknowledged (0x80)"), a read reply ("4 bytes", "error (0x80)"); any
// other byte says it fits no known pattern and shows its bits.
std::string ExplainFlag(std::string_view type, const ReportSlot& report);

// The same for a row of the log; "" for text and separator rows.
std::string ExplainRow(const TransferLog& log, size_t row);
