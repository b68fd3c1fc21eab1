#pragma once

#include <QAbstractTableModel>

#include "bus/TransferLog.h"

// The transfer log as a table for the view: rows are kept by the core's log
// and their cells formatted only when the view paints them.
class TransferLogModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void AddReportRow(std::string_view type, const ReportSlot& report);
    void AddTextRow(std::string_view type, std::string_view message);
    void AddSeparatorRow();
    void Clear();

    const TransferLog& Log() const { return log; }

private:
    void BeginAppend();

    TransferLog log;
};
