/*
 * Draws a bus scan as a grid of 128 buttons, one for each 7-bit address. The constructor creates
 * the cells once; ShowMap, ShowSelected and a palette change store what is new and call Restyle,
 * which derives each cell's text, colours and accessible texts again from `map` and `selected`.
 * Addresses are 7-bit inside and 8-bit at the interface: ShowSelected halves what it gets and
 * SlavePicked sends the doubled value.
 */
#include "ui/BusMapView.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// Two lower-case hex digits with a leading zero: 8 gives "08".
QString Hex2(int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

}  // namespace

BusMapView::BusMapView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("busMap"));
    setAccessibleName(QStringLiteral("Bus map"));
    auto* grid = new QGridLayout(this);
    grid->setSpacing(1);
    for (int column = 0; column < 16; ++column) {
        auto* head = new QLabel(QString::number(column, 16), this);
        head->setAlignment(Qt::AlignCenter);
        // Row 0 and column 0 hold the headings, so cells are shifted by one both ways.
        grid->addWidget(head, 0, column + 1);
    }
    for (int row = 0; row < 8; ++row) {
        grid->addWidget(new QLabel(Hex2(row * 16) + QLatin1Char(':'), this), row + 1, 0);
        for (int column = 0; column < 16; ++column) {
            // Row 3, column 12 is address 0x3c, which a click reports as 0x78.
            const int address = row * 16 + column;
            auto* cell = new QToolButton(this);
            cell->setObjectName(QStringLiteral("cell%1").arg(Hex2(address)));
            cell->setAutoRaise(true);
            const int side = fontMetrics().horizontalAdvance(QStringLiteral("00")) + 8;
            cell->setFixedSize(side, fontMetrics().height() + 6);
            connect(cell, &QToolButton::clicked, this, [this, address] {
                // Looks at the map as it is when the click comes, not as it was when the cell was
                // made.
                if (map.found[static_cast<size_t>(address)]) {
                    Q_EMIT SlavePicked(address * 2);
                }
            });
            cells[static_cast<size_t>(address)] = cell;
            grid->addWidget(cell, row + 1, column + 1);
        }
    }
    // Row 9 and column 17 are empty and take up the spare space, which keeps the fixed-size cells
    // together at the top left.
    grid->setRowStretch(9, 1);
    grid->setColumnStretch(17, 1);
    Restyle();
}

void BusMapView::ShowMap(const BusMap& shown) {
    map = shown;
    Restyle();
}

void BusMapView::ShowSelected(int address8) {
    // The shift drops the read/write bit, so 0x78 and 0x79 both select 0x3c. With -1 no cell
    // matches.
    selected = address8 >= 0 ? address8 >> 1 : -1;
    Restyle();
}

void BusMapView::changeEvent(QEvent* event) {
    // Colours come from the palette: a dark scheme switched on meanwhile too.
    if (event->type() == QEvent::PaletteChange) {
        Restyle();
    }
    QWidget::changeEvent(event);
}

void BusMapView::Restyle() {
    const QPalette colours = palette();
    for (int address = 0; address < 128; ++address) {
        QToolButton* cell = cells[static_cast<size_t>(address)];
        const bool found = map.found[static_cast<size_t>(address)];
        const bool probed = map.probed[static_cast<size_t>(address)];
        const bool held = map.held[static_cast<size_t>(address)];
        // A held address shows UU even if it is also marked as found, and found goes before
        // probed. The `state` text below follows the same order.
        cell->setText(held     ? QStringLiteral("UU")
                      : found  ? Hex2(address)
                      : probed ? QStringLiteral("--")
                               : QString());
        // Only found cells can be clicked or reached by keyboard; the others are disabled but
        // still have their tooltips and names set.
        cell->setEnabled(found);
        cell->setFocusPolicy(found ? Qt::StrongFocus : Qt::NoFocus);
        QString style;
        if (found) {
            // The active group's colours: the map reads the same whether the
            // window has the focus or not.
            const QString text = colours.color(QPalette::Active, QPalette::WindowText).name();
            style = QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 2px;")
                        .arg(colours.color(QPalette::Active, QPalette::Highlight).name(),
                             colours.color(QPalette::Active, QPalette::HighlightedText).name());
            style += address == selected ? QStringLiteral(" border: 2px solid %1; }").arg(text)
                                         : QStringLiteral(" border: none; }");
            // The keyboard's place, which a style sheet would otherwise hide.
            style += QStringLiteral(" QToolButton:focus { border: 2px dotted %1; }").arg(text);
        }
        // A cell that was not found gets an empty sheet, which removes the fill left from an
        // earlier map.
        cell->setStyleSheet(style);
        const QString where =
            QStringLiteral("0x%1 (8-bit 0x%2)").arg(Hex2(address), Hex2(address * 2).toUpper());
        const std::string hint = AddressHint(static_cast<uint8_t>(address));
        const QString parts =
            hint.empty() ? QString() : QStringLiteral(": commonly ") + QString::fromStdString(hint);
        const QString state = held     ? QString::fromUtf8(kHeldByDriverText)
                              : found  ? QStringLiteral("answered")
                              : probed ? QStringLiteral("no answer")
                                       : QStringLiteral("not probed");
        // The tooltip spells out the state only for held addresses; the accessible name does so
        // for each cell.
        cell->setToolTip(where + (held ? QStringLiteral(", ") + state : QString()) + parts);
        cell->setAccessibleName(where + QStringLiteral(", ") + state +
                                (address == selected ? QStringLiteral(", selected") : QString()));
        // Drops the ": " in front, leaving "commonly ..." to stand by itself.
        cell->setAccessibleDescription(hint.empty() ? QString() : parts.mid(2));
    }
}
