#pragma once

#include <cstddef>
#include <string>

class TransferLog;

// The transfer log as a file: CSV (RFC 4180: UTF-8, CRLF line ends, a header
// row, a separator row as three empty fields) or tab-separated text.
enum class LogFormat { Csv, Text };

// The header line, its line end included.
std::string LogHeaderLine(LogFormat format);

// One row as the file holds it, its line end included.
std::string LogRowLine(const TransferLog& log, size_t row, LogFormat format);

// What a command added to the log, from row `first` on, as one sentence for
// assistive technology: each row's cells joined by blanks ("Write c3 a0 00
// 11, Read 00"), separators left out, the first kAnnouncedRows rows and then
// how many more ("and 508 more rows"); "" when it added none.
constexpr size_t kAnnouncedRows = 4;
std::string RowsAnnouncement(const TransferLog& log, size_t first);
