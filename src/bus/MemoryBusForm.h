#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "bus/BusForm.h"
#include "bus/TransferLog.h"

// A form without a window: the lists and texts held in memory. The command-line
// front end runs on it, and so do the tests of the commands.
class MemoryBusForm : public BusForm {
public:
    std::string writeText;
    std::string countText = "1";
    std::vector<std::string> slaves;
    int slaveSelection = -1;
    std::deque<std::string> history;  // top first
    TransferLog log;
    std::function<void(size_t row)> rowAppended;

    std::string WriteText() const override { return writeText; }
    std::string CountText() const override { return countText; }
    int SlaveSelection() const override { return slaveSelection; }
    std::string SlaveText(int index) const override;
    void ClearSlaves() override;
    void AddSlave(const std::string& text) override { slaves.push_back(text); }
    void SelectSlave(int index) override;
    void InsertHistory(const std::string& line) override;
    void AddReportRow(std::string_view type, const ReportSlot& report) override;
    void AddTextRow(std::string_view type, std::string_view message) override;
    void AddSeparatorRow() override;
    void ClearLog() override { log.Clear(); }
    void MarkTransfer(std::chrono::steady_clock::time_point at) override { log.MarkTransfer(at); }

private:
    void Appended();
};
