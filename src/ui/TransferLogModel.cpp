/*
 * Presents the log as a table whose row count may lag behind the log itself. Each Add method
 * writes to the log at once, then Appended queues at most one Flush, which announces all rows
 * gathered since the last. `shownRows` is the count the view has been told of, and rowCount and
 * data go by it. This keeps a burst of rows down to one insertion.
 */
#include "ui/TransferLogModel.h"

#include <QMetaObject>
#include <limits>

namespace {
// In the order of the column numbers that the log's Cell takes.
const char* const kHeaders[TransferLog::kColumns] = {"Typ", "Flag", "Data"};
}

// Rows have no children, so a valid parent gives 0; that keeps the model a flat table.
int TransferLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows;
}

int TransferLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : TransferLog::kColumns;
}

QVariant TransferLogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= shownRows) {
        return {};
    }
    return QString::fromStdString(log.Cell(static_cast<size_t>(index.row()), index.column()));
}

QVariant TransferLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < TransferLog::kColumns) {
        return QString::fromLatin1(kHeaders[section]);
    }
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TransferLogModel::Appended() {
    if (!flushQueued) {
        flushQueued = true;
        QMetaObject::invokeMethod(this, &TransferLogModel::Flush, Qt::QueuedConnection);
    }
}

void TransferLogModel::Flush() {
    // Cleared first, so that a row added by a slot during the signals below queues a Flush of its
    // own.
    flushQueued = false;
    // The view counts rows in int; rows beyond that stay in the log unseen.
    const int total = static_cast<int>(
        std::min<size_t>(log.RowCount(), static_cast<size_t>(std::numeric_limits<int>::max())));
    // Happens when a Clear came between the queueing and this call, or when the int limit is
    // reached.
    if (total <= shownRows) {
        return;
    }
    // With 10 rows shown and 14 in the log, this announces rows 10 to 13; the count changes only
    // between begin and end, as Qt requires.
    beginInsertRows({}, shownRows, total - 1);
    shownRows = total;
    endInsertRows();
    Q_EMIT RowsShown();
}

void TransferLogModel::AddReportRow(std::string_view type, const ReportSlot& report) {
    log.AddReportRow(type, report);
    Appended();
}

void TransferLogModel::AddTextRow(std::string_view type, std::string_view message) {
    log.AddTextRow(type, message);
    Appended();
}

void TransferLogModel::AddSeparatorRow() {
    log.AddSeparatorRow();
    Appended();
}

void TransferLogModel::Clear() {
    // Rows removed, not a reset: a reset would also drop the column widths.
    if (shownRows > 0) {
        beginRemoveRows({}, 0, shownRows - 1);
        log.Clear();
        shownRows = 0;
        endRemoveRows();
    } else {
        // No row was announced, but some may wait in the log for a queued Flush; they must go too.
        log.Clear();
    }
}
