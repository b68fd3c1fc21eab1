// The view's memory commands: Tools > Memory... runs them on the runner like
// every other command.
#include <QComboBox>

#include "bus/HexText.h"
#include "ui/CMemoryDlg.h"
#include "ui/CTalbusView.h"

// Runs reads, verifies and writes of a memory on the selected slave. Each operation wraps its
// MemoryCommands call in a task for RunMemory, which takes the slave on the worker and passes its
// address in. The outcome comes back in a shared optional that the end step moves into the
// caller's callback. A write also puts a yes or no question to the user from within its task, and
// OnMemory opens the dialog over this view.
void CTalbusView::OnMemory() {
    if (!OnUpdateMemory() || !bus.TakeSlaveForRead()) {
        return;
    }
    CMemoryDlg dialog(*this, slaveCombo->currentText(), window());
    dialog.exec();
}

void CTalbusView::ReadMemory(const MemoryLayout& layout, MemoryDone done) {
    RunMemory([layout](MemoryCommands& m, uint8_t slave) { return m.Read(layout, slave); },
              std::move(done));
}

void CTalbusView::VerifyMemory(const MemoryLayout& layout, const MemoryImage& image,
                               MemoryDone done) {
    // Layout and image are captured by copy, since the task may run after the caller's references
    // have gone.
    RunMemory([layout, image](MemoryCommands& m,
                              uint8_t slave) { return m.Verify(layout, slave, image); },
              std::move(done));
}

void CTalbusView::WriteMemory(const MemoryLayout& layout, const MemoryImage& image,
                              MemoryDone done) {
    RunMemory(
        [this, layout, image](MemoryCommands& m, uint8_t slave) {
            // Nothing is written unless the user says yes to this write.
            m.confirm = [&](uint32_t changed, uint32_t pages) {
                return relayedMessages.ShowMessage(WriteQuestion(layout, slave, changed, pages),
                                                   "Talbus", MessageIcon::Information,
                                                   MessageButtons::YesNo) == MessageAnswer::Yes;
            };
            MemoryOutcome outcome = m.Write(layout, slave, image);
            // The callback refers to this call's slave by reference, so it must not outlive the
            // call.
            m.confirm = nullptr;
            return outcome;
        },
        std::move(done));
}

void CTalbusView::RunMemory(MemoryTask task, MemoryDone done) {
    // When busy, the task is dropped and `done` is never called.
    if (IsBusy()) {
        return;
    }
    // Written by the task and read by the end step, which runs after it. It stays empty when no
    // slave could be taken, and `done` then receives an empty optional.
    auto outcome = std::make_shared<std::optional<MemoryOutcome>>();
    RunCommand(
        [this, task = std::move(task), outcome] {
            if (bus.TakeSlaveForRead()) {
                *outcome = task(memory, adapter.slaveAddress);
            }
        },
        [done = std::move(done), outcome] { done(std::move(*outcome)); });
}

std::string CTalbusView::WriteQuestion(const MemoryLayout& layout, uint8_t slave, uint32_t changed,
                                       uint32_t pages) const {
    std::string where = " at " + FormatAddress(slave);
    // A PC's SMBus holds the memory modules' own EEPROMs: say which bus it is.
    if (sources.Known() && sources.CurrentSource().source.kind == SourceKind::LinuxBuses) {
        where += " on the Linux I\u00B2C bus " + connection.deviceText;
    }
    // The plural follows the changed count, not the total: 1 of 16 gives "Write 1 changed page of
    // 16 to the ...".
    return "Write " + std::to_string(changed) + " changed " + (changed == 1 ? "page" : "pages") +
           " of " + std::to_string(pages) + " to the " + layout.name + where + "?";
}
