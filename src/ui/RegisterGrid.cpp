/*
 * Shows 256 registers as a table of 16 by 16 hex cells, with a last column holding each row's
 * characters. Show stores a value and redraws its cell and its row's characters; the two marks are
 * flags kept beside the values, and Show turns them into colour. The table reports changes made
 * from code in the same way as edits by the user, so the code sets `filling` around its own
 * changes and OnItemChanged passes on only the rest, as Edited.
 */
#include "ui/RegisterGrid.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QTimer>

#include "bus/MemoryDump.h"
#include "ui/DialogFocus.h"

namespace {

// A register's cell is its number divided by 16, with the remainder as the column: 0x2A (42) sits
// in row 2, column 10. The characters take the column after the last register.
constexpr int kColumns = 16;
constexpr int kCharColumn = kColumns;
constexpr int kChangedMarkMs = 600;

const QColor kChangedColour(120, 200, 255);
const QColor kDifferenceColour(255, 170, 90);

QString Hex2(unsigned value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

// "register 0x10: 0x5A", as a screen reader says a cell.
QString CellName(int reg, std::optional<uint8_t> value) {
    return QStringLiteral("register 0x%1: %2")
        .arg(Hex2(static_cast<unsigned>(reg)).toUpper(),
             value ? QStringLiteral("0x") + Hex2(*value).toUpper() : QStringLiteral("unread"));
}

QChar Shown(std::optional<uint8_t> value) {
    return QLatin1Char(value ? DumpChar(*value) : 'X');
}

}  // namespace

RegisterGrid::RegisterGrid(QWidget* parent)
    : QTableWidget(kRegisters / kColumns, kColumns + 1, parent),
      shown(kRegisters),
      changed(kRegisters, false),
      differs(kRegisters, false) {
    setObjectName(QStringLiteral("registerGrid"));
    setAccessibleName(QStringLiteral("Registers"));
    // Arrows move inside the table, as in a spreadsheet; Tab leaves it.
    setTabKeyNavigation(false);
    FocusItemOnlyWhenFocused(this);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QStringList columns;
    for (int c = 0; c < kColumns; ++c) {
        columns << QString::number(c, 16);
    }
    columns << QStringLiteral("0123456789abcdef");
    setHorizontalHeaderLabels(columns);
    QStringList rows;
    for (int r = 0; r < kRegisters / kColumns; ++r) {
        rows << Hex2(static_cast<unsigned>(r * kColumns));
    }
    setVerticalHeaderLabels(rows);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Widths fixed once: sizing to contents at every poll costs the window its turns.
    const int cellWidth = fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 8;
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultSectionSize(cellWidth);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    filling = true;
    for (int reg = 0; reg < kRegisters; ++reg) {
        auto* item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        setItem(reg / kColumns, reg % kColumns, item);
    }
    for (int r = 0; r < kRegisters / kColumns; ++r) {
        auto* chars = new QTableWidgetItem;
        // Without the editable flag, the edit triggers set above do nothing in the character
        // column.
        chars->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(r, kCharColumn, chars);
    }
    setColumnWidth(kCharColumn,
                   fontMetrics().horizontalAdvance(QString(kColumns + 2, QLatin1Char('W'))));
    filling = false;
    for (int reg = 0; reg < kRegisters; ++reg) {
        Show(reg, std::nullopt);
    }
    // Connected last, so nothing done while the table is built reaches the slot.
    connect(this, &QTableWidget::itemChanged, this, &RegisterGrid::OnItemChanged);
}

QTableWidgetItem* RegisterGrid::Cell(int reg) const {
    return item(reg / kColumns, reg % kColumns);
}

// The value is stored before anything is drawn, as the character column is rebuilt from the stored
// values of the whole row: for 0x2A, registers 32 to 47. Where both marks are set, the difference
// wins over the change in words and in colour.
void RegisterGrid::Show(int reg, std::optional<uint8_t> value) {
    const auto at = static_cast<size_t>(reg);
    shown[at] = value;
    filling = true;
    QTableWidgetItem* cell = Cell(reg);
    cell->setText(value ? Hex2(*value) : QStringLiteral("XX"));
    cell->setData(Qt::AccessibleTextRole, CellName(reg, value));
    // What the colour says, said in words too.
    cell->setData(Qt::AccessibleDescriptionRole,
                  differs[at]   ? (cell->toolTip().isEmpty()
                                       ? QStringLiteral("reads back other than was written")
                                       : cell->toolTip())
                  : changed[at] ? QStringLiteral("changed since the read before")
                                : QString());
    cell->setBackground(!differs[at] && !changed[at]
                            ? QBrush()
                            : QBrush(differs[at] ? kDifferenceColour : kChangedColour));
    const int row = reg / kColumns;
    QString chars;
    for (int i = row * kColumns; i < (row + 1) * kColumns; ++i) {
        chars += Shown(shown[static_cast<size_t>(i)]);
    }
    item(row, kCharColumn)->setText(chars);
    filling = false;
}

// Sets only the flag; the colour comes with the next Show of this register. The timer has the grid
// as its context, so it does not fire once the grid is gone.
void RegisterGrid::MarkChanged(int reg) {
    changed[static_cast<size_t>(reg)] = true;
    QTimer::singleShot(kChangedMarkMs, this, [this, reg] { Unmark(reg); });
}

void RegisterGrid::Unmark(int reg) {
    // Several timers may be pending for one register. The first clears the mark, and later ones
    // find nothing to do unless it was set again.
    if (changed[static_cast<size_t>(reg)]) {
        changed[static_cast<size_t>(reg)] = false;
        Show(reg, shown[static_cast<size_t>(reg)]);
    }
}

// The background stays as it is until the next Show, which also takes its description from the
// tooltip set here.
void RegisterGrid::MarkDifference(int reg, bool differ, const QString& why) {
    differs[static_cast<size_t>(reg)] = differ;
    // Setting a tooltip or description also raises itemChanged, so it needs the same guard as
    // setting text.
    filling = true;
    Cell(reg)->setToolTip(why);
    if (differ) {
        Cell(reg)->setData(Qt::AccessibleDescriptionRole, why);
    }
    filling = false;
}

// Turns a cell back into its register: row 2, column 10 gives 42. The stored value is left alone,
// so Values() keeps the last one passed to Show, whatever the user typed.
void RegisterGrid::OnItemChanged(QTableWidgetItem* changedItem) {
    if (filling || changedItem->column() >= kColumns) {
        return;
    }
    Q_EMIT Edited(changedItem->row() * kColumns + changedItem->column(),
                  changedItem->text().trimmed());
}
