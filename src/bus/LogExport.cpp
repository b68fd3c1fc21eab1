#include "bus/LogExport.h"

#include "bus/TransferLog.h"

namespace {

// A CSV field, quoted when it holds a comma, a quote or a line break.
void AppendCsvField(std::string& line, const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        line += field;
        return;
    }
    line += '"';
    for (char c : field) {
        line += c;
        if (c == '"') {
            line += '"';
        }
    }
    line += '"';
}

const char* LineEnd(LogFormat format) {
    return format == LogFormat::Csv ? "\r\n" : "\n";
}

}  // namespace

std::string LogHeaderLine(LogFormat format) {
    return std::string(format == LogFormat::Csv ? "Typ,Flag,Data" : "Typ\tFlag\tData") +
           LineEnd(format);
}

std::string LogRowLine(const TransferLog& log, size_t row, LogFormat format) {
    if (format == LogFormat::Text) {
        return JoinCells(log, row, "\t") + LineEnd(format);
    }
    std::string line;
    for (int column = 0; column < TransferLog::kColumns; ++column) {
        if (column > 0) {
            line += ',';
        }
        AppendCsvField(line, log.Cell(row, column));
    }
    return line + LineEnd(format);
}
