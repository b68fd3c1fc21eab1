#pragma once

#include <QWidget>
#include <array>

#include "bus/BusMap.h"

class QToolButton;

// The bus at a glance: the 8 x 16 grid of 7-bit addresses of the last scan,
// laid out as i2cdetect prints it. Answering addresses are filled and can be
// clicked (or reached with Tab and pressed) to select that slave; the
// selected one is outlined. Each cell's tooltip and accessible name give its
// 7- and 8-bit address and what commonly sits there.
class BusMapView : public QWidget {
    Q_OBJECT

public:
    explicit BusMapView(QWidget* parent = nullptr);

    void ShowMap(const BusMap& map);
    // The selected slave's 8-bit address; a negative value: none.
    void ShowSelected(int address8);
    QToolButton* Cell(int address7) const { return cells[static_cast<size_t>(address7)]; }
    const BusMap& Map() const { return map; }

Q_SIGNALS:
    // A filled cell was clicked: the user picks that slave (8-bit address).
    void SlavePicked(int address8);

protected:
    void changeEvent(QEvent* event) override;

private:
    void Restyle();

    std::array<QToolButton*, 128> cells{};
    BusMap map;
    int selected = -1;  // 7-bit
};
