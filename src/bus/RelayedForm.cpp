/*
 * Each call on the relay becomes a closure handed to the runner: what needs a reply goes through
 * Answer and hands back the target's result, the rest goes through Post. A posted closure runs
 * after the caller has moved on, so it holds its arguments by value. It also holds the relay
 * itself, which must outlive everything queued.
 */
#include "bus/RelayedForm.h"

#include "bus/CommandRunner.h"

#include <string>

std::string RelayedBusForm::WriteText() const {
    return runner.Answer([this] { return target.WriteText(); });
}

std::string RelayedBusForm::CountText() const {
    return runner.Answer([this] { return target.CountText(); });
}

int RelayedBusForm::SlaveSelection() const {
    return runner.Answer([this] { return target.SlaveSelection(); });
}

std::string RelayedBusForm::SlaveText(int index) const {
    return runner.Answer([this, index] { return target.SlaveText(index); });
}

void RelayedBusForm::ClearSlaves() {
    runner.Post([this] { target.ClearSlaves(); });
}

void RelayedBusForm::AddSlave(const std::string& text) {
    runner.Post([this, text] { target.AddSlave(text); });
}

void RelayedBusForm::SelectSlave(int index) {
    runner.Post([this, index] { target.SelectSlave(index); });
}

void RelayedBusForm::InsertHistory(const std::string& line) {
    runner.Post([this, line] { target.InsertHistory(line); });
}

void RelayedBusForm::AddReportRow(std::string_view type, const ReportSlot& report) {
    // The type is copied to a string, since the characters behind the view may be gone when the
    // row is added.
    runner.Post([this, type = std::string(type), report] { target.AddReportRow(type, report); });
}

void RelayedBusForm::AddTextRow(std::string_view type, std::string_view message) {
    runner.Post([this, type = std::string(type), message = std::string(message)] {
        target.AddTextRow(type, message);
    });
}

void RelayedBusForm::AddSeparatorRow() {
    runner.Post([this] { target.AddSeparatorRow(); });
}

void RelayedBusForm::MarkTransfer(std::chrono::steady_clock::time_point at) {
    runner.Post([this, at] { target.MarkTransfer(at); });
}

void RelayedBusForm::ClearLog() {
    runner.Post([this] { target.ClearLog(); });
}

void RelayedBusForm::ShowMemoryBytes(uint32_t address, std::vector<uint8_t> bytes) {
    // Without mutable the captured vector would be const, and the move to the target would
    // silently copy the bytes.
    runner.Post([this, address, bytes = std::move(bytes)]() mutable {
        target.ShowMemoryBytes(address, std::move(bytes));
    });
}

void RelayedBusForm::ShowProgress(const CommandProgress& progress) {
    runner.Post([this, progress] { target.ShowProgress(progress); });
}

MessageAnswer RelayedMessages::ShowMessage(const std::string& text, const std::string& caption,
                                           MessageIcon icon, MessageButtons buttons) {
    // Capturing by reference works only because the caller waits for the answer, which keeps the
    // arguments alive. The target is looked up when the closure runs.
    return runner.Answer([&] { return target->ShowMessage(text, caption, icon, buttons); });
}
