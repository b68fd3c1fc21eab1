#pragma once

#include <QAbstractScrollArea>
#include <functional>
#include <vector>

#include "ui/RowSelection.h"

class QHeaderView;
class QMenu;
class TransferLogModel;

// The transfer log's list: report-style rows of fixed height under a column
// header, with grid lines and full-row, extended selection. It paints only the
// rows in view and scrolls by whole rows, so appending stays as cheap with a
// million rows as with ten.
class TransferLogView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TransferLogView(QWidget* parent = nullptr);

    void SetModel(TransferLogModel* model);
    const TransferLogModel* Model() const { return model; }
    QHeaderView* horizontalHeader() const { return header; }

    int RowHeight() const;
    int RowCount() const;
    int FirstVisibleRow() const;
    // Rows that fit into the viewport entirely.
    int FullyVisibleRows() const;
    // The row's rectangle in viewport coordinates; empty when it is not in view.
    QRect RowRect(int row) const;
    void ScrollToBottom();

    bool IsSelected(int row) const;
    std::vector<int> SelectedRows() const;
    // The selected rows as text: their cells joined by tabs, one line each.
    QString SelectedText() const;
    void CopySelection() const;
    void SelectAll();
    // Selects `count` rows from `first` (those that exist) and brings them into view.
    void SelectRows(int first, int count);

    // The context menu's Save Log As... and Clear, which the view carries out,
    // and whether they are offered now.
    std::function<void()> saveLog;
    std::function<void()> clearLog;
    std::function<bool()> saveAvailable;
    std::function<bool()> clearAvailable;

    // The context menu as it would open now (its actions, in order).
    QMenu* CreateContextMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void RowsInserted(int first, int last);
    void RowsRemoved();
    void UpdateGeometry();
    int RowAt(int y) const;
    void Click(int row, Qt::KeyboardModifiers modifiers);
    void MoveCurrent(int row, Qt::KeyboardModifiers modifiers);
    void EnsureVisible(int row);

    TransferLogModel* model = nullptr;
    QHeaderView* header;
    RowSelection selection;
};
