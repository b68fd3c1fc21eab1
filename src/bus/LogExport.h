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
