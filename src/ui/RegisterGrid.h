#pragma once

#include <QTableWidget>
#include <cstdint>
#include <optional>
#include <vector>

// The Registers view's grid: 256 registers in i2cdump's layout, 16 a row with
// their characters, each cell's value spoken by name ("register 0x10: 0x5A")
// and its marks (changed since the read before, reads back other than was
// written) in colour and in words. Only an edit by the user is told.
class RegisterGrid : public QTableWidget {
    Q_OBJECT

public:
    static constexpr int kRegisters = 256;

    explicit RegisterGrid(QWidget* parent = nullptr);

    QTableWidgetItem* Cell(int reg) const;
    // The value shown (nothing: unread, "XX").
    void Show(int reg, std::optional<uint8_t> value);
    const std::vector<std::optional<uint8_t>>& Values() const { return shown; }
    // Marked changed for a moment.
    void MarkChanged(int reg);
    bool ChangedMark(int reg) const { return changed[static_cast<size_t>(reg)]; }
    // Marked as reading back other than was written, `why` its tooltip and
    // description; an empty `why` with no mark clears them.
    void MarkDifference(int reg, bool differs, const QString& why);
    bool DifferenceMark(int reg) const { return differs[static_cast<size_t>(reg)]; }

Q_SIGNALS:
    // The user typed `text` into the cell of `reg`.
    void Edited(int reg, const QString& text);

private:
    void OnItemChanged(QTableWidgetItem* item);
    void Unmark(int reg);

    std::vector<std::optional<uint8_t>> shown;
    std::vector<bool> changed;
    std::vector<bool> differs;
    bool filling = false;  // the grid is being filled from code, not edited
};
