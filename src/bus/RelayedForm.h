#pragma once

#include "bus/BusForm.h"
#include "bus/Messages.h"

class CommandRunner;

// A form and a message port as a command on the runner's worker sees them:
// each call is carried out on the serving thread, where the real ones live, in
// the order made. What returns nothing (rows, list changes, progress) is
// queued without waiting; what answers is waited for.
class RelayedBusForm : public BusForm {
public:
    RelayedBusForm(BusForm& target, CommandRunner& runner) : target(target), runner(runner) {}

    std::string WriteText() const override;
    std::string CountText() const override;
    int SlaveSelection() const override;
    std::string SlaveText(int index) const override;
    void ClearSlaves() override;
    void AddSlave(const std::string& text) override;
    void SelectSlave(int index) override;
    void InsertHistory(const std::string& line) override;
    void AddReportRow(std::string_view type, const ReportSlot& report) override;
    void AddTextRow(std::string_view type, std::string_view message) override;
    void AddSeparatorRow() override;
    void ClearLog() override;
    void MarkTransfer(std::chrono::steady_clock::time_point at) override;
    void ShowProgress(const CommandProgress& progress) override;
    void ShowMemoryBytes(uint32_t address, std::vector<uint8_t> bytes) override;

private:
    BusForm& target;
    CommandRunner& runner;
};

class RelayedMessages : public MessagePort {
public:
    RelayedMessages(MessagePort& target, CommandRunner& runner) : target(&target), runner(runner) {}

    void SetTarget(MessagePort& port) { target = &port; }
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override;

private:
    MessagePort* target;
    CommandRunner& runner;
};
