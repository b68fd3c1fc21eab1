#include "ui/TransferLogModel.h"

#include <limits>

namespace {
const char* const kHeaders[TransferLog::kColumns] = {"Typ", "Flag", "Data"};
}

int TransferLogModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    // A table view counts rows in int; beyond that the oldest rows stay kept
    // but the view shows the first INT_MAX.
    return static_cast<int>(
        std::min<size_t>(log.RowCount(), static_cast<size_t>(std::numeric_limits<int>::max())));
}

int TransferLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : TransferLog::kColumns;
}

QVariant TransferLogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() ||
        static_cast<size_t>(index.row()) >= log.RowCount()) {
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

void TransferLogModel::BeginAppend() {
    const int row = rowCount();
    beginInsertRows({}, row, row);
}

void TransferLogModel::AddReportRow(std::string_view type, const ReportSlot& report) {
    BeginAppend();
    log.AddReportRow(type, report);
    endInsertRows();
}

void TransferLogModel::AddTextRow(std::string_view type, std::string_view message) {
    BeginAppend();
    log.AddTextRow(type, message);
    endInsertRows();
}

void TransferLogModel::AddSeparatorRow() {
    BeginAppend();
    log.AddSeparatorRow();
    endInsertRows();
}

void TransferLogModel::Clear() {
    beginResetModel();
    log.Clear();
    endResetModel();
}
