/*
 * Stores the log as small fixed-size rows that point into separate stores for reports, texts and
 * type words, and builds cell text only on request. Adding a row appends to the row list and to
 * the store its payload indexes, so these must stay in step. Transfer times are kept apart as
 * marks on row positions and found by binary search.
 */
#include "bus/TransferLog.h"

#include <algorithm>
#include <span>

#include "bus/HexText.h"
#include "device/ReportFormat.h"

namespace {
constexpr int kDataOffset = 2;
using report::kCountMask;
}  // namespace

std::string ReportFlagCell(const ReportSlot& report) {
    return FormatHexByte(report[1]);
}

std::string ReportDataCell(const ReportSlot& report) {
    // The flag byte's count can exceed what the slot holds, hence the limit. A flag of 0x45 has
    // low six bits 5, so five bytes are shown from offset 2.
    const size_t count = std::min<size_t>(report[1] & kCountMask, kReportSlotSize - kDataOffset);
    return FormatHexBytes(std::span(report).subspan(kDataOffset, count));
}

uint32_t TransferLog::TypeIndex(std::string_view type) {
    // Type words are a handful of fixed texts: a short search beats a map.
    for (size_t i = 0; i < types.size(); ++i) {
        if (types[i] == type) {
            return static_cast<uint32_t>(i);
        }
    }
    types.emplace_back(type);
    return static_cast<uint32_t>(types.size() - 1);
}

void TransferLog::Append(Kind kind, uint32_t payload, std::string_view type) {
    const uint32_t typeIndex = kind == Kind::Separator ? 0 : TypeIndex(type);
    // The kind fills the top two bits and the mask keeps the type index out of them: a Text row
    // with type index 2 is stored as 0x40000002.
    rows.push_back({payload, static_cast<uint32_t>(kind) << 30 | (typeIndex & kTypeMask)});
}

void TransferLog::AddReportRow(std::string_view type, const ReportSlot& report) {
    // The payload is the size before the push, so it is the index the report is about to get.
    Append(Kind::Report, static_cast<uint32_t>(reports.size()), type);
    reports.push_back(report);
}

void TransferLog::AddTextRow(std::string_view type, std::string_view message) {
    Append(Kind::Text, static_cast<uint32_t>(texts.size()), type);
    texts.emplace_back(message);
}

void TransferLog::AddSeparatorRow() {
    Append(Kind::Separator, 0, {});
}

void TransferLog::MarkTransfer(std::chrono::steady_clock::time_point at) {
    marks.push_back({rows.size(), at});
}

std::optional<std::chrono::steady_clock::time_point> TransferLog::TransferTime(size_t row) const {
    if (row >= rows.size() || rows[row].Kind() != Kind::Report) {
        return std::nullopt;
    }
    // Marks are appended as the log grows, so they are already sorted by row. This finds the first
    // mark past the row and steps back one: with marks at 0 and 5, row 4 belongs to the first and
    // row 5 to the second. Of two marks at the same row, the later wins.
    const auto after = std::upper_bound(marks.begin(), marks.end(), row,
                                        [](size_t r, const Mark& mark) { return r < mark.row; });
    if (after == marks.begin()) {
        return std::nullopt;
    }
    return std::prev(after)->at;
}

void TransferLog::Clear() {
    // Rows hold indexes into the other stores and marks hold row positions, so all are emptied
    // together.
    marks.clear();
    rows.clear();
    reports.clear();
    texts.clear();
    types.clear();
}

const ReportSlot* TransferLog::ReportAt(size_t row) const {
    const Row& r = rows[row];
    return r.Kind() == Kind::Report ? &reports[r.payload] : nullptr;
}

std::string TransferLog::Cell(size_t row, int column) const {
    // The row is not checked here, so callers must keep it below RowCount().
    const Row& r = rows[row];
    const Kind kind = r.Kind();
    if (kind == Kind::Separator || column < 0 || column >= kColumns) {
        return {};
    }
    if (column == 0) {
        return types[r.Type()];
    }
    if (kind == Kind::Text) {
        return column == 2 ? texts[r.payload] : std::string();
    }
    const ReportSlot& report = reports[r.payload];
    return column == 1 ? ReportFlagCell(report) : ReportDataCell(report);
}

std::string JoinCells(const TransferLog& log, size_t row, std::string_view between) {
    std::string text = log.Cell(row, 0);
    for (int column = 1; column < TransferLog::kColumns; ++column) {
        text += between;
        text += log.Cell(row, column);
    }
    return text;
}
