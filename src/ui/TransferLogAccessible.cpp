/*
 * Answers accessibility queries about the log view with a table object and small cell objects made
 * on demand. Qt calls the installed factory for a view and gets a LogTable, whose cellAt creates,
 * registers and keeps a LogCell for each position asked for. Cells hold no text: they read the
 * log, the selection and the geometry through the view at each query. Two ways lead to a cell,
 * child indexes that cover only the rows in view and table positions that cover every row, and
 * both end in cellAt.
 */
#include "ui/TransferLogAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPointer>
#include <QWindow>
#include <map>
#include <utility>

#include "bus/FlagText.h"
#include "bus/TransferLog.h"
#include "ui/TransferLogModel.h"
#include "ui/TransferLogView.h"

namespace {

// Must stay the Flag column's index in the log, as only that column gets a description.
constexpr int kFlagColumn = 1;
// Cells asked for are kept for the reader to come back to; past this many the
// oldest go, so that reading a million rows costs no more than a screenful.
constexpr size_t kMaxKeptCells = 4096;

// One cell, known by its position alone. It has no QObject behind it, so Qt can find it only by
// the id under which cellAt registers it. A reader may hold it after the view is gone or the log
// is cleared, so methods that touch the view check it first.
class LogCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    LogCell(TransferLogView* view, int row, int column) : view(view), row(row), column(column) {}

    // The QPointer turns null when the view is destroyed, and the row count drops when the log is
    // cleared; either makes the cell invalid.
    bool isValid() const override { return view != nullptr && row < view->RowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view != nullptr ? view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        // Asks Qt for the view's interface, which is the table from the factory below, so the cell
        // needs no pointer to a table that could dangle.
        return view != nullptr ? QAccessible::queryAccessibleInterface(view) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) {
            return {};
        }
        const TransferLog& log = view->Model()->Log();
        if (t == QAccessible::Name) {
            return QString::fromStdString(log.Cell(static_cast<size_t>(row), column));
        }
        // The cell's text is its name; the meaning of a flag goes into the description, so a
        // reader can announce the two separately.
        if (t == QAccessible::Description && column == kFlagColumn) {
            return QString::fromStdString(ExplainRow(log, static_cast<size_t>(row)));
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect line = view->RowRect(row);
        // A row scrolled out of view has an empty rectangle; state reports such a cell as
        // invisible, though it stays valid.
        if (line.isEmpty()) {
            return {};
        }
        const QHeaderView* header = view->horizontalHeader();
        // The column's position and the row's rectangle are both in viewport coordinates, so one
        // mapping of the corner gives the screen position; the size needs none.
        const QRect cell(header->sectionViewportPosition(column), line.top(),
                         header->sectionSize(column), line.height());
        return QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        state.selected = isValid() && view->IsSelected(row);
        state.invisible = !isValid() || view->RowRect(row).isEmpty();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    bool isSelected() const override { return isValid() && view->IsSelected(row); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column; }
    int rowIndex() const override { return row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<TransferLogView> view;
    int row;
    int column;
};

// The table over the view. It owns the cells it has handed out, through the ids in `cells`, and
// deletes them when it is destroyed.
class LogTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit LogTable(TransferLogView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~LogTable() override { Forget(); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // Only the table interface is added here; other requests go to the base class, which would
        // not know of this one.
        return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }

    // The children are the cells in view: a reader walking the tree meets a
    // screenful, and reaches every row through the table.
    int childCount() const override { return VisibleRows() * TransferLog::kColumns; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        // Cells count row by row from the first row in view. With three columns and row 100 at the
        // top, index 7 is row 100 + 7 / 3 = 102, column 7 % 3 = 1.
        return cellAt(View()->FirstVisibleRow() + index / TransferLog::kColumns,
                      index % TransferLog::kColumns);
    }
    // The inverse of child: row 102, column 1 gives 2 * 3 + 1 = 7. A cell scrolled out of view is
    // no child at the moment and gives -1, though cellAt still reaches it.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QAccessibleTableCellInterface* cell =
            child != nullptr ? const_cast<QAccessibleInterface*>(child)->tableCellInterface()
                             : nullptr;
        if (cell == nullptr) {
            return -1;
        }
        const int offset = cell->rowIndex() - View()->FirstVisibleRow();
        return offset >= 0 && offset < VisibleRows()
                   ? offset * TransferLog::kColumns + cell->columnIndex()
                   : -1;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
            return nullptr;
        }
        const auto key = std::make_pair(row, column);
        // The same position gives the same object again for as long as it is kept, so a reader can
        // compare cells and return to them.
        if (const auto kept = cells.find(key); kept != cells.end()) {
            return QAccessible::accessibleInterface(kept->second);
        }
        // Forget deletes the kept cells, so this must come before the new cell is made and
        // entered.
        if (cells.size() >= kMaxKeptCells) {
            Forget();
        }
        auto* cell = new LogCell(View(), row, column);
        // Registering hands the cell to Qt's cache; from here on it is deleted through its id,
        // never directly.
        cells.emplace(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    // Selection goes by whole rows, so each selected row contributes a cell for every column.
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> list;
        for (int row : selectedRows()) {
            for (int column = 0; column < columnCount(); ++column) {
                list << cellAt(row, column);
            }
        }
        return list;
    }
    QString columnDescription(int column) const override {
        return View()->Model() != nullptr
                   ? View()->Model()->headerData(column, Qt::Horizontal).toString()
                   : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return TransferLog::kColumns; }
    int rowCount() const override { return View()->RowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        const std::vector<int> rows = View()->SelectedRows();
        return QList<int>(rows.begin(), rows.end());
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return View()->IsSelected(row); }
    // Replaces the selection through the view. Column selection and unselecting are refused with
    // false.
    bool selectRow(int row) override {
        View()->SelectRows(row, 1);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        // Rows go only all at once (Clear): every cell kept names a row no more.
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::RowsInserted) {
            Forget();
        }
    }

private:
    TransferLogView* View() const { return static_cast<TransferLogView*>(widget()); }
    int VisibleRows() const {
        const int first = View()->FirstVisibleRow();
        // One row is added for the partly visible one at the bottom, then the count is held to the
        // rows that exist. With 20 rows fully visible and row 100 first of 110, min(21, 10) gives
        // 10; an empty log gives 0.
        return std::max(0, std::min(View()->FullyVisibleRows() + 1, rowCount() - first));
    }
    void Forget() const {
        for (const auto& [key, id] : cells) {
            // Deletes the cell along with its registration; clearing the map alone would leave
            // both in Qt's cache.
            QAccessible::deleteAccessibleInterface(id);
        }
        cells.clear();
    }

    mutable std::map<std::pair<int, int>, QAccessible::Id> cells;
};

}  // namespace

// Qt tries the names of an object's class and its base classes in turn, so a class derived from
// the view is still served when the base name comes up. The returned table passes to Qt, which
// keeps it for the object.
QAccessibleInterface* TransferLogAccessibleFor(const QString& className, QObject* object) {
    auto* view = qobject_cast<TransferLogView*>(object);
    if (className != QLatin1String("TransferLogView") || view == nullptr) {
        return nullptr;
    }
    return new LogTable(view);
}

void InstallTransferLogAccessible() {
    // The static's initializer runs once, so later calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(TransferLogAccessibleFor);
        return true;
    }();
    (void)installed;
}
