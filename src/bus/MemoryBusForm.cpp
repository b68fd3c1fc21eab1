/*
 * Keeps a form's slave list, selection, history and log in memory, with no window behind them.
 * Each row added to the log is then reported through Appended.
 */
#include "bus/MemoryBusForm.h"

std::string MemoryBusForm::SlaveText(int index) const {
    return index >= 0 && static_cast<size_t>(index) < slaves.size()
               ? slaves[static_cast<size_t>(index)]
               : std::string();
}

void MemoryBusForm::ClearSlaves() {
    slaves.clear();
    slaveSelection = -1;
}

void MemoryBusForm::SelectSlave(int index) {
    // An index outside the list clears the selection instead of being kept.
    slaveSelection = index >= 0 && static_cast<size_t>(index) < slaves.size() ? index : -1;
}

void MemoryBusForm::InsertHistory(const std::string& line) {
    history.push_front(line);
    // One line is added at a time, so dropping one from the back restores the limit.
    if (history.size() > kMaxHistoryLines) {
        history.pop_back();
    }
}

void MemoryBusForm::AddReportRow(std::string_view type, const ReportSlot& report) {
    log.AddReportRow(type, report);
    Appended();
}

void MemoryBusForm::AddTextRow(std::string_view type, std::string_view message) {
    log.AddTextRow(type, message);
    Appended();
}

void MemoryBusForm::AddSeparatorRow() {
    log.AddSeparatorRow();
    Appended();
}

void MemoryBusForm::Appended() {
    // Call it only after the append, as it reports the last row's index.
    if (rowAppended) {
        rowAppended(log.RowCount() - 1);
    }
}
