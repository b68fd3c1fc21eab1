#pragma once

#include <QAbstractTableModel>

#include "bus/TransferLog.h"

// The transfer log as a table for the view: rows are kept by the core's log
// and their cells formatted only when the view paints them. A command appends
// its rows while it holds the user-interface thread; the view is told of them
// together when the thread is free again (or on Flush), so a long log costs
// the view one update a command instead of one a row.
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
    void MarkTransfer(std::chrono::steady_clock::time_point at) { log.MarkTransfer(at); }
    void Clear();

    // Tells the view of the rows appended since the last time.
    void Flush();

    const TransferLog& Log() const { return log; }

Q_SIGNALS:
    // Rows were shown to the view: the newest row is the last one.
    void RowsShown();

private:
    void Appended();

    TransferLog log;
    int shownRows = 0;
    bool flushQueued = false;
};
