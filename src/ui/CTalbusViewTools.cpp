// The view's tools beside the form: saving the log, the memory commands
// (Tools > Memory...), run on the runner like every other command, and the
// bus map.
#include <QComboBox>

#include "bus/HexText.h"
#include "text/ShownText.h"
#include "ui/CMemoryDlg.h"
#include "ui/CTalbusView.h"
#include "ui/TransferLogModel.h"
#include "ui/TransferLogView.h"

void CTalbusView::OnMemory() {
    CommandOutcome outcome;
    if (!OnUpdateMemory() || !bus.TakeSlaveForRead(outcome)) {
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
                return relayedMessages.ShowMessage(
                           WriteQuestion(layout, slave, changed, pages), "Write memory",
                           MessageIcon::Warning, MessageButtons::WriteCancel) == MessageAnswer::Yes;
            };
            MemoryOutcome outcome = m.Write(layout, slave, image);
            m.confirm = nullptr;
            return outcome;
        },
        std::move(done));
}

void CTalbusView::RunMemory(MemoryTask task, MemoryDone done) {
    if (IsBusy()) {
        return;
    }
    auto outcome = std::make_shared<std::optional<MemoryOutcome>>();
    RunCommand(
        [this, task = std::move(task), outcome] {
            CommandOutcome told;
            if (bus.TakeSlaveForRead(told)) {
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
    return "Write " + std::to_string(changed) + " changed " + (changed == 1 ? "page" : "pages") +
           " of " + std::to_string(pages) + " to the " + layout.name + where + "?";
}

void CTalbusView::UpdateMap() {
    // A kernel bus is probed in 0x08-0x77 only.
    const DeviceNaming naming = sources.Known() ? sources.CurrentSource().naming : DeviceNaming{};
    lastMap = bus.LastScan(naming.firstProbed, naming.lastProbed);
    Q_EMIT BusMapChanged();
}

void CTalbusView::PickSlave(int address8) {
    const int index =
        slaveCombo->findText(QString::fromStdString(FormatAddress(static_cast<uint8_t>(address8))));
    if (IsBusy() || index < 0 || !slaveCombo->isEnabled()) {
        return;
    }
    slaveCombo->setCurrentIndex(index);
    OnCbnSelchangeSlave();
}

void CTalbusView::SaveLog(const QString& path, LogFormat format) {
    if (IsBusy()) {
        return;
    }
    std::string error;
    saver = LogSaver::Open(logModel->Log(), path, format, error);
    if (saver == nullptr) {
        ShowSaveFailure(path, error);
        Q_EMIT LogSaved(false);
        return;
    }
    connect(saver.get(), &LogSaver::Progress, this, &CTalbusView::ProgressShown);
    connect(saver.get(), &LogSaver::Ended, this, &CTalbusView::EndSave);
    lock.Lock(form, reportList);
    Q_EMIT BusyChanged(true);
    Q_EMIT CommandsChanged();
    saver->Start();
}

void CTalbusView::EndSave(LogSaver::Step step) {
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
