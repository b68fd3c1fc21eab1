// The view's tools beside the form: saving the log, the port the window's
// tools run their tasks through (Tools > Memory...), on the runner like every
// other command, and the bus map.
#include <QComboBox>
#include <QFile>

#include "bus/Capture.h"
#include "bus/HexText.h"
#include "bus/OutputFile.h"
#include "text/ShownText.h"
#include "ui/CTalbusView.h"
#include "ui/TransferLogModel.h"
#include "ui/TransferLogView.h"

// Gives the window's tools, the bus map and the two kinds of saving their way through the view,
// all refused while it is busy except refreshing the map. RunTool keeps a tool's callbacks in the
// view, builds a ToolBus for its slave on the worker, and ends with the tool's `done`. SaveLog
// works without the runner: it holds a LogSaver, whose existence makes the view busy, until
// EndSave lets it go. SaveCapture writes everything within the one call, under the lock that
// guards the records.
bool CTalbusView::ToolMayOpen() {
    CommandOutcome outcome;
    return OnUpdateMemory() && bus.SlaveForRead(outcome).has_value();
}

bool CTalbusView::RunTool(ToolTask task) {
    // Refused before anything is moved out of the task, so the running tool keeps its callbacks
    // and the new one's `done` is not called.
    if (IsBusy()) {
        return false;
    }
    toolProgress = std::move(task.progress);
    toolBytes = std::move(task.bytes);
    RunCommand(
        [this, work = std::move(task.work), slave = std::move(task.slave)] {
            // A task that names a slave runs only if that exact text is still selected; one that
            // names none takes the current selection through SlaveForRead.
            if (!slave.empty()) {
                // Bound to its slave: gone or another one selected, nothing
                // runs and no box is shown (a change just after is the
                // tool's to notice).
                const int selected = relayedForm.SlaveSelection();
                // The negative index is tested first, so no text is asked for when nothing is
                // selected.
                if (selected < 0 || relayedForm.SlaveText(selected) != slave) {
                    return;
                }
                ToolBus tool{adapter, memory, relayedMessages, relayedForm,
                             bus.GetSelectedSlaveAddress()};
                work(tool);
                return;
            }
            CommandOutcome told;
            if (const std::optional<uint8_t> selected = bus.SlaveForRead(told)) {
                ToolBus tool{adapter, memory, relayedMessages, relayedForm, *selected};
                work(tool);
            }
        },
        [this, done = std::move(task.done)] {
            // Cleared before `done`, which may start the next task: clearing afterwards would wipe
            // the callbacks that task has just stored. This step also runs when no slave was found
            // and `work` was skipped.
            toolProgress = nullptr;
            toolBytes = nullptr;
            if (done) {
                done();
            }
        },
        task.lockForm);
    return true;
}

std::string CTalbusView::SelectedSlaveText() const {
    return slaveCombo->currentIndex() >= 0 ? slaveCombo->currentText().toStdString()
                                           : std::string();
}

std::string CTalbusView::BusPlace() const {
    // A PC's SMBus holds the memory modules' own EEPROMs: say which bus it is.
    if (sources.Known() && sources.CurrentSource().source.kind == SourceKind::LinuxBuses) {
        return " on the Linux I\u00B2C bus " + connection.deviceText;
    }
    return {};
}

void CTalbusView::UpdateMap() {
    // A kernel bus is probed in 0x08-0x77 only.
    const DeviceNaming naming = sources.Known() ? sources.CurrentSource().naming : DeviceNaming{};
    lastMap = bus.LastScan(naming.firstProbed, naming.lastProbed);
    Q_EMIT BusMapChanged();
}

void CTalbusView::PickSlave(int address8) {
    // The list is searched by its text, so the address must be formatted as its entries are. Only
    // the low 8 bits count: 0x1A0 would look for 0xA0.
    const int index =
        slaveCombo->findText(QString::fromStdString(FormatAddress(static_cast<uint8_t>(address8))));
    if (IsBusy() || index < 0 || !slaveCombo->isEnabled()) {
        return;
    }
    slaveCombo->setCurrentIndex(index);
    // Qt emits a combo box's activated signal only for the user's own choice, so the handler is
    // called here directly.
    OnCbnSelchangeSlave();
}

void CTalbusView::SaveLog(const QString& path, LogFormat format) {
    if (IsBusy()) {
        return;
    }
    Result<std::unique_ptr<LogSaver>> opened = LogSaver::Open(logModel->Log(), path, format);
    // Nothing is locked yet and no BusyChanged was sent, so a failed opening only has to report
    // itself.
    if (!opened) {
        ShowSaveFailure(path, opened.Error());
        Q_EMIT LogSaved(false);
        return;
    }
    // From here IsBusy() is true, so whoever answers the signals below by asking for the commands'
    // state finds them unavailable.
    saver = opened.Take();
    connect(saver.get(), &LogSaver::Progress, this, &CTalbusView::ProgressShown);
    connect(saver.get(), &LogSaver::Ended, this, &CTalbusView::EndSave);
    lock.Lock(form, reportList);
    Q_EMIT BusyChanged(true);
    Q_EMIT CommandsChanged();
    // Started last, once the end signal is connected and the form locked, so that EndSave has a
    // lock to undo whenever it comes.
    saver->Start();
}

bool CTalbusView::SaveCapture(const QString& path) {
    if (IsBusy()) {
        return false;
    }
    Result<std::unique_ptr<OutputFile>> file =
        OutputFile::Open(QFile::encodeName(path).toStdString());
    // Begins as a failure with the reason from opening, if there is one; only the result of Commit
    // can turn it into a success.
    Result<void> saved = Result<void>::Failure(file ? std::string() : file.Error());
    if (file) {
        (*file)->Write(CaptureHeader());
        {
            // The worker may be adding records, so the lock is held for the write, but not for the
            // commit.
            const std::lock_guard<std::mutex> held(captureLock);
            (*file)->Write(captureRecords);
        }
        saved = (*file)->Commit();
    }
    if (!saved) {
        ShowSaveFailure(path, saved.Error());
        return false;
    }
    return true;
}

size_t CTalbusView::CapturedBytes() const {
    const std::lock_guard<std::mutex> held(captureLock);
    return captureRecords.size();
}

void CTalbusView::EndSave(LogSaver::Step step) {
    // Released before the signals, so IsBusy() is already false when they arrive. The object
    // itself lives until control returns to the event loop, so its path and failure can still be
    // read below.
    LogSaver* ended = saver.release();
    ended->deleteLater();  // it is still telling of its end
    lock.Unlock();
    Q_EMIT BusyChanged(false);
    Q_EMIT CommandsChanged();
    if (step == LogSaver::Step::Failed) {
        ShowSaveFailure(ended->Path(), ended->Failure());
    }
    Q_EMIT LogSaved(step == LogSaver::Step::Written);
}

void CTalbusView::ShowSaveFailure(const QString& path, const std::string& reason) {
    messages->ShowMessage(
        "The log could not be saved to '" + ShownName(path.toStdString()) + "': " + reason,
        kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
}
