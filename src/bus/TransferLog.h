#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bus/ChunkedStore.h"
#include "device/Reports.h"

// The rows of the transfer log, oldest first. Reports are kept as bytes and
// their cells formatted when asked for, so a long session stays small.
class TransferLog {
public:
    enum class Kind : uint8_t { Report, Text, Separator };
    static constexpr int kColumns = 3;

    void AddReportRow(std::string_view type, const ReportSlot& report);
    void AddTextRow(std::string_view type, std::string_view message);
    void AddSeparatorRow();
    // The rows added next are those of a transfer made at `at`.
    void MarkTransfer(std::chrono::steady_clock::time_point at);
    void Clear();

    size_t RowCount() const { return rows.size(); }
    Kind KindOf(size_t row) const { return rows[row].Kind(); }
    // Typ, Flag or Data (columns 0, 1, 2) of a row.
    std::string Cell(size_t row, int column) const;
    // The report of a report row; null for any other row.
    const ReportSlot* ReportAt(size_t row) const;
    // When the transfer whose report `row` shows was made; none for a text
    // row or a separator, or a report added before any transfer was marked.
    std::optional<std::chrono::steady_clock::time_point> TransferTime(size_t row) const;

private:
    // Eight bytes a row; a report row's bytes are kept apart, a separator has
    // none. No initialisers: a new chunk's rows are left untouched until used.
    struct Row {
        uint32_t payload;      // index into reports or texts
        uint32_t typeAndKind;  // index into types, the kind in the top two bits
        TransferLog::Kind Kind() const { return static_cast<TransferLog::Kind>(typeAndKind >> 30); }
        uint32_t Type() const { return typeAndKind & kTypeMask; }
    };
    static constexpr uint32_t kTypeMask = (1u << 30) - 1;
    static constexpr size_t kChunkRows = 4096;

    uint32_t TypeIndex(std::string_view type);
    void Append(Kind kind, uint32_t payload, std::string_view type);

    ChunkedStore<Row, kChunkRows> rows;
    ChunkedStore<ReportSlot, kChunkRows> reports;
    std::vector<std::string> texts;
    std::vector<std::string> types;
    // Where each transfer's rows begin, and when it was made: a report row
    // belongs to the last transfer marked at or before it.
    struct Mark {
        size_t row;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Mark> marks;
};

// A row's three cells joined by `between`: how the clipboard, talbus-cli and
// the tests show a row. A separator row's cells are empty.
std::string JoinCells(const TransferLog& log, size_t row, std::string_view between);

// The Flag and Data cells of a report row. The data count is the flag byte's
// low six bits; a count beyond the slot shows the bytes the slot has.
std::string ReportFlagCell(const ReportSlot& report);
std::string ReportDataCell(const ReportSlot& report);
