/*
 * Turns rows of the transfer log into lines for a file and into a short spoken summary.
 * LogHeaderLine and LogRowLine take the same format, which decides the delimiter, the quoting and
 * the line end, so a file needs one format throughout.
 */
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
    // A quote inside the field is doubled: a"b is written as "a""b".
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

std::string RowsAnnouncement(const TransferLog& log, size_t first) {
    std::string text;
    size_t told = 0;
    size_t more = 0;
    for (size_t row = first; row < log.RowCount(); ++row) {
        if (log.KindOf(row) == TransferLog::Kind::Separator) {
            continue;
        }
        // Rows past the limit are only counted. Six rows without separators give four texts and ",
        // and 2 more rows".
        if (told == kAnnouncedRows) {
            ++more;
            continue;
        }
        std::string line;
        for (int column = 0; column < TransferLog::kColumns; ++column) {
            std::string cell = log.Cell(row, column);
            // Trims trailing blanks. For a cell that is empty or all blanks the search returns
            // npos, and adding 1 wraps to 0, so the whole cell is erased.
            cell.erase(cell.find_last_not_of(' ') + 1);
            if (!cell.empty()) {
                line += (line.empty() ? "" : " ") + cell;
            }
        }
        text += (text.empty() ? "" : ", ") + line;
        ++told;
    }
    if (more > 0) {
        text += ", and " + std::to_string(more) + (more == 1 ? " more row" : " more rows");
    }
    return text;
}
