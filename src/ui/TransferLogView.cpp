/*
 * Draws the transfer log as rows of equal height under a column header, and turns mouse, keyboard
 * and menu input into selection and scrolling. The vertical scroll bar counts rows, not pixels:
 * its value is the index of the top row, and painting, hit testing and row rectangles all start
 * from it. Signals from the model first bring the selection and the scroll range up to date and
 * then ask for a repaint. Input changes the one shared selection object and likewise only
 * schedules a repaint. Until SetModel is called the row count is 0, so nothing is drawn.
 */
#include "ui/TransferLogView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <algorithm>

#include "bus/FlagText.h"
#include "ui/TransferLogAccessible.h"
#include "ui/TransferLogModel.h"

namespace {
// Pixels added to the font's height: a 16-pixel font gives rows of 20, whose last pixel line is
// the grid line.
constexpr int kRowPadding = 4;
constexpr int kCellPadding = 3;
}  // namespace

TransferLogView::TransferLogView(QWidget* parent)
    : QAbstractScrollArea(parent), header(new QHeaderView(Qt::Horizontal, this)) {
    InstallTransferLogAccessible();
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The bar's unit is a row, so a single step moves the list by one row.
    verticalScrollBar()->setSingleStep(1);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFocusPolicy(Qt::NoFocus);
    // Column positions are read from the header at each paint, so a resized column needs no more
    // than a repaint. The viewport as context object ends the connection when it is destroyed.
    connect(header, &QHeaderView::sectionResized, viewport(), [this] { viewport()->update(); });
}

// The model is not owned: the view keeps the pointer and reads from it at every paint, so it has
// to live as long as the view shows it.
void TransferLogView::SetModel(TransferLogModel* logModel) {
    model = logModel;
    header->setModel(model);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { RowsInserted(first, last); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TransferLogView::RowsRemoved);
    connect(model, &QAbstractItemModel::modelReset, this, &TransferLogView::RowsRemoved);
    UpdateGeometry();
}

int TransferLogView::RowHeight() const {
    return fontMetrics().height() + kRowPadding;
}

int TransferLogView::RowCount() const {
    return model != nullptr ? model->rowCount() : 0;
}

int TransferLogView::FirstVisibleRow() const {
    return verticalScrollBar()->value();
}

// Rounds down, so a row cut off at the bottom is not counted: 205 pixels with rows of 20 give 10.
// The lower bound of 1 keeps paging and EnsureVisible moving in a viewport shorter than one row.
int TransferLogView::FullyVisibleRows() const {
    return std::max(1, viewport()->height() / RowHeight());
}

// With row 10 on top and rows of 20, row 12 starts at y 40. A row partly cut off at the bottom
// still gets its full rectangle.
QRect TransferLogView::RowRect(int row) const {
    const int offset = row - FirstVisibleRow();
    const int height = RowHeight();
    if (row < 0 || row >= RowCount() || offset < 0 || offset * height >= viewport()->height()) {
        return {};
    }
    return {0, offset * height, viewport()->width(), height};
}

void TransferLogView::ScrollToBottom() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Sets the range so that the last page ends with the newest row: 100 rows of which 10 fit give 0
// to 90. The margin for the header comes first, since it changes the viewport's size, from which
// the header's width and the fitting rows are then taken.
void TransferLogView::UpdateGeometry() {
    const QRect area = contentsRect();
    const int headerHeight = header->sizeHint().height();
    setViewportMargins(0, headerHeight, 0, 0);
    header->setGeometry(area.left(), area.top(), viewport()->width(), headerHeight);
    const int visible = FullyVisibleRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visible);
    bar->setRange(0, std::max(0, RowCount() - visible));
}

void TransferLogView::RowsInserted(int first, int last) {
    // Rows are appended at the end, so the last new index plus one is the new row count: rows 5 to
    // 7 make it 8.
    selection.Grow(static_cast<size_t>(last) + 1);
    UpdateGeometry();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent change(this,
                                                QAccessibleTableModelChangeEvent::RowsInserted);
        change.setFirstRow(first);
        change.setLastRow(last);
        QAccessible::updateAccessibility(&change);
    }
}

// Serves both a removal and a reset: the selection is not shifted to follow the rows left but
// starts afresh for their number.
void TransferLogView::RowsRemoved() {
    selection.Reset(RowCount());
    UpdateGeometry();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent change(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&change);
    }
}

void TransferLogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateGeometry();
}

// The distances are in rows, not pixels, so nothing is shifted on screen; the viewport is painted
// again from the bar's new value.
void TransferLogView::scrollContentsBy(int, int) {
    viewport()->update();
}

void TransferLogView::changeEvent(QEvent* event) {
    // Both can change the row height or the header's height, on which the margin and the scroll
    // range depend.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        UpdateGeometry();
    }
    QAbstractScrollArea::changeEvent(event);
}

void TransferLogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = RowHeight();
    const int first = FirstVisibleRow();
    // One row more than fit, for the one cut off at the bottom: from row 30, with 205 pixels and
    // rows of 20, rows 30 to 40 are painted. Without a model this is 0, so the loop below does not
    // touch the null pointer.
    const int last = std::min(RowCount(), first + viewport()->height() / height + 1);
    const int width = viewport()->width();
    const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
                                       : hasFocus() ? QPalette::Active
                                                    : QPalette::Inactive;
    QStyleOption option;
    option.initFrom(this);
    const QColor grid = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const int columns = header->count();

    for (int row = first; row < last; ++row) {
        const int top = (row - first) * height;
        const bool isSelected = IsSelected(row);
        if (isSelected) {
            painter.fillRect(0, top, width, height, palette().brush(group, QPalette::Highlight));
        }
        painter.setPen(
            palette().color(group, isSelected ? QPalette::HighlightedText : QPalette::Text));
        for (int column = 0; column < columns; ++column) {
            const int x = header->sectionViewportPosition(column);
            const int w = header->sectionSize(column);
            // One pixel less than the row, to leave the grid line free.
            const QRect cell(x + kCellPadding, top, w - 2 * kCellPadding, height - 1);
            const QString text = model->index(row, column).data().toString();
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
        }
        painter.setPen(grid);
        painter.drawLine(0, top + height - 1, width, top + height - 1);
        if (row == selection.Current() && hasFocus()) {
            painter.setPen(QPen(palette().color(group, QPalette::Text), 1, Qt::DotLine));
            painter.drawRect(0, top, width - 1, height - 2);
        }
    }
    const int bottom = (last - first) * height;
    painter.setPen(grid);
    for (int column = 0; column < columns; ++column) {
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
        painter.drawLine(x, 0, x, bottom - 1);
    }
}

// Gives -1 above the viewport and below the last row. The negative case needs its own test because
// integer division rounds toward zero: -5 / 20 is 0 and would hit the top row.
int TransferLogView::RowAt(int y) const {
    if (y < 0) {
        return -1;
    }
    const int row = FirstVisibleRow() + y / RowHeight();
    return row < RowCount() ? row : -1;
}

bool TransferLogView::IsSelected(int row) const {
    return selection.IsSelected(row);
}

std::vector<int> TransferLogView::SelectedRows() const {
    return selection.Rows();
}

QString TransferLogView::SelectedText() const {
    std::string text;
    for (int row : SelectedRows()) {
        text += JoinCells(model->Log(), static_cast<size_t>(row), "\t") + '\n';
    }
    return QString::fromStdString(text);
}

// The row may be -1, from a click below the last row; the selection object decides what that does.
void TransferLogView::Click(int row, Qt::KeyboardModifiers modifiers) {
    selection.Click(row, modifiers);
    viewport()->update();
}

void TransferLogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Click(RowAt(event->position().toPoint().y()), event->modifiers());
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TransferLogView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && selection.HasAnchor()) {
        // A pointer dragged outside counts as the nearest edge. If the bottom row is cut off,
        // EnsureVisible then scrolls by one, so further moves keep scrolling.
        const int row =
            RowAt(std::clamp(event->position().toPoint().y(), 0, viewport()->height() - 1));
        if (row >= 0) {
            selection.DragTo(row);
            EnsureVisible(row);
            viewport()->update();
        }
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

// Scrolls no further than needed: with row 10 on top and 10 fitting, row 25 makes 16 the top row,
// while rows 10 to 19 move nothing.
void TransferLogView::EnsureVisible(int row) {
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value()) {
        bar->setValue(row);
    } else if (row >= bar->value() + FullyVisibleRows()) {
        bar->setValue(row - FullyVisibleRows() + 1);
    }
}

// Callers may pass a row out of range: Up on row 0 asks for -1 and stays at 0. The empty log
// returns early because std::clamp must not get an upper bound below the lower one.
void TransferLogView::MoveCurrent(int row, Qt::KeyboardModifiers modifiers) {
    if (RowCount() == 0) {
        return;
    }
    row = std::clamp(row, 0, RowCount() - 1);
    selection.MoveTo(row, modifiers);
    EnsureVisible(row);
    viewport()->update();
}

void TransferLogView::CopySelection() const {
    QApplication::clipboard()->setText(SelectedText());
}

void TransferLogView::SelectRows(int first, int count) {
    if (first < 0 || first >= RowCount() || count < 1) {
        return;
    }
    // The click starts the range and the Shift move extends it, cut at the last row. For 3 rows
    // from 5 that is a click on 5 and a move to 7. The last call brings the first row back when
    // the block is taller than the view.
    Click(first, Qt::NoModifier);
    MoveCurrent(first + count - 1, Qt::ShiftModifier);
    EnsureVisible(first);
}

void TransferLogView::SelectAll() {
    selection.SelectAll();
    viewport()->update();
}

// The menu is a child of the view, and its actions are enabled by the state at this moment, so
// build a new one for each opening.
QMenu* TransferLogView::CreateContextMenu() {
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this, &TransferLogView::CopySelection);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!SelectedRows().empty());
    QAction* all = menu->addAction(QStringLiteral("Select All"), this, &TransferLogView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Save Log As..."), this, [this] {
        if (saveLog) {
            saveLog();
        }
    });
    // Without an availability callback, a set save callback is enough to offer the action; Clear
    // follows the same rule.
    save->setEnabled(saveLog != nullptr && (!saveAvailable || saveAvailable()));
    QAction* clear = menu->addAction(QStringLiteral("Clear"), this, [this] {
        if (clearLog) {
            clearLog();
        }
    });
    clear->setEnabled(clearLog != nullptr && (!clearAvailable || clearAvailable()));
    return menu;
}

void TransferLogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu();
    // popup returns at once, so the menu has to delete itself on closing; otherwise each one would
    // stay until the view is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool TransferLogView::viewportEvent(QEvent* event) {
    // The Flag cell's tooltip says what the byte means.
    if (event->type() == QEvent::ToolTip && model != nullptr) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int row = RowAt(help->pos().y());
        const int column = header->logicalIndexAt(help->pos().x());
        // The column is the header's logical index, so it names the same model column wherever
        // that is shown. An empty text hides a tooltip still open from another cell.
        const std::string text = row >= 0 && column == 1
                                     ? ExplainRow(model->Log(), static_cast<size_t>(row))
                                     : std::string();
        if (text.empty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), QString::fromStdString(text), viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TransferLogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
        // As the Menu key opens it: at the current row, or the view's top.
        const QRect row = RowRect(selection.Current());
        const QPoint at = row.isEmpty() ? QPoint(0, 0) : row.bottomLeft();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, viewport()->mapTo(this, at),
                               viewport()->mapToGlobal(at));
        contextMenuEvent(&menu);
        return;
    }
    const int current = selection.Current();
    const int page = FullyVisibleRows();
    switch (event->key()) {
        case Qt::Key_Up:
            MoveCurrent(current - 1, mods);
            return;
        case Qt::Key_Down:
            MoveCurrent(current + 1, mods);
            return;
        case Qt::Key_PageUp:
            MoveCurrent(current - page, mods);
            return;
        case Qt::Key_PageDown:
            MoveCurrent(current + page, mods);
            return;
        case Qt::Key_Home:
            MoveCurrent(0, mods);
            return;
        case Qt::Key_End:
            MoveCurrent(RowCount() - 1, mods);
            return;
        // Acts as a click on the current row, with the modifiers held.
        case Qt::Key_Space:
            if (current >= 0) {
                Click(current, mods);
            }
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}
