#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/RegisterGrid.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class RegisterPlot;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

class ToolHost;
struct ToolTask;

// Tools > Registers...: the selected slave's 256 registers in i2cdump's
// layout, read on the window's runner. A cell edited (two hex digits and
// Return) writes its register and reads it back; Watch reads them again every
// few milliseconds and marks each cell that changed for a moment.
class CRegisterDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kRegisters = 256;  // as RegisterGrid::kRegisters
    static constexpr int kDefaultIntervalMs = 100;
    static constexpr int kShortestIntervalMs = 10;

    CRegisterDlg(ToolHost& host, const QString& slaveText, QWidget* parent = nullptr);

    // Reads every register (Read all).
    void ReadAll();
    // Writes `value` to `reg` and reads it back, as an edited cell does.
    void WriteRegister(int reg, uint8_t value);
    void SetWatching(bool on);
    bool Watching() const { return watching; }
    bool Running() const { return running; }

    QTableWidget* Grid() const { return grid; }
    QTableWidgetItem* Cell(int reg) const;
    QPushButton* ReadButton() const { return readButton; }
    QCheckBox* WatchBox() const { return watchBox; }
    QSpinBox* Interval() const { return intervalBox; }
    QLabel* Status() const { return status; }
    QLineEdit* PlotList() const { return plotEdit; }
    QCheckBox* OwnScalesBox() const { return scalesBox; }
    RegisterPlot* Plot() const { return plot; }
    // Writes the plot's samples as CSV; whether they were saved (a failure
    // is said in a message box).
    bool SaveSamples(const QString& path);
    // Whether a cell is marked: changed by the last poll, or read back
    // different from what was written.
    bool ChangedMark(int reg) const;
    bool DifferenceMark(int reg) const;

Q_SIGNALS:
    // A read or write of the registers has ended and the grid shows it.
    void Updated();

public Q_SLOTS:
    void reject() override;

private:
    void Poll();
    void Launch(ToolTask task);
    // A write typed while a poll ran, started now; whether there was one.
    bool TakePendingWrite();
    void Show(const std::vector<std::optional<uint16_t>>& values, bool polled);
    void OnCellEdited(int reg, const QString& text);
    void Stop(const QString& why);

    ToolHost& host;
    std::string slaveText;
    RegisterGrid* grid;
    QPushButton* readButton;
    QCheckBox* watchBox;
    QSpinBox* intervalBox;
    QPushButton* closeButton;
    QLabel* status;
    QLineEdit* plotEdit;
    QCheckBox* scalesBox;
    QCheckBox* pauseBox;
    QPushButton* clearButton;
    QPushButton* saveButton;
    RegisterPlot* plot;
    QElapsedTimer clock;  // the plot's time
    QTimer pollTimer;
    bool watching = false;
    bool running = false;
    std::optional<std::pair<int, uint8_t>> pendingWrite;
};
