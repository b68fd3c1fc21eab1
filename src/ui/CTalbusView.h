#pragma once

#include <QEvent>
#include <QScrollArea>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bus/BusCommands.h"
#include "bus/BusForm.h"
#include "bus/BusMap.h"
#include "bus/CommandRunner.h"
#include "bus/LogExport.h"
#include "bus/MemoryCommands.h"
#include "bus/RelayedForm.h"
#include "connection/Connection.h"
#include "device/I2CAdapter.h"
#include "script/Command.h"
#include "script/CommandTable.h"
#include "ui/AdapterSource.h"
#include "ui/CommandLock.h"
#include "ui/FormLayout.h"
#include "ui/LogSaver.h"
#include "ui/MessageGate.h"
#include "ui/RunnerWakeUp.h"
#include "ui/ToolHost.h"

class CHexEdit;
class ScriptPanel;
class QComboBox;
class QListWidget;
class QPushButton;
class TransferLogModel;
class TransferLogView;

// The main frame's request to the view before the window closes, delivered
// synchronously.
class FrameClosingEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(kFrameClosingMessage);
    FrameClosingEvent(uintptr_t wParam, intptr_t lParam)
        : QEvent(kType), wParam(wParam), lParam(lParam) {}
    uintptr_t wParam;
    intptr_t lParam;
};

// The program's one view: form 101 with every control, the adapter, the bus
// commands and the connection. The adapter is reached only through the
// runner: Connect's device search and OK, the commands, Disconnect and the
// release on close are its tasks.
class CTalbusView : public QScrollArea, public BusForm, public ConnectionForm, public ToolHost {
    Q_OBJECT

public:
    using DeviceSelector = std::function<DeviceSelectionResult(int deviceIndex)>;

    explicit CTalbusView(const QvxFunctions& library, QWidget* parent = nullptr);
    ~CTalbusView() override;

    I2CAdapter adapter;
    bool layoutReady = false;

    QComboBox* slaveCombo = nullptr;
    TransferLogView* reportList = nullptr;
    QComboBox* countCombo = nullptr;
    QPushButton* searchButton = nullptr;
    CHexEdit* writeEdit = nullptr;
    QListWidget* historyList = nullptr;
    QPushButton* sendButton = nullptr;
    QPushButton* clearHistoryButton = nullptr;
    QPushButton* clearLogButton = nullptr;
    QPushButton* readButton = nullptr;

    // Where the adapters come from; the device dialog switches it.
    AdapterSource& Sources() { return sources; }
    const AdapterSource& Sources() const { return sources; }
    Connection& ConnectionState() { return connection; }
    const Connection& ConnectionState() const { return connection; }
    QWidget* Form() const { return form; }
    QWidget* Control(int id) const { return layout.Control(id); }
    QWidget* ControlNamed(const char* objectName) const { return layout.ControlNamed(objectName); }
    const TransferLogModel& LogModel() const { return *logModel; }
    QSize TemplateSize() const { return layout.TemplateSize(); }

    // Replaces the modal device dialog and the message boxes (tests answer them).
    void SetDeviceSelector(DeviceSelector selector) { deviceSelector = std::move(selector); }
    void SetMessagePort(MessagePort* port);

    void OnInitialUpdate();

    void OnConnect();
    void OnDisconnect();
    // Neither is offered while a command runs.
    bool OnUpdateConnect() const { return !IsBusy() && connection.OnUpdateConnect(); }
    bool OnUpdateDisconnect() const { return !IsBusy() && connection.OnUpdateDisconnect(); }
    void OnBnClickedSend();
    void OnBnClickedSearch();
    void OnBnClickedRead();

    // The addresses the last scan probed and found ("Bus map").
    const BusMap& LastMap() const { return lastMap; }
    // Selects the slave at this 8-bit address as if picked in the slave list.
    void PickSlave(int address8);

    // The window's tools (Tools > Memory..., Registers...): offered while
    // connected and idle.
    bool OnUpdateMemory() const { return !IsBusy() && connection.IsConnected(); }
    // Whether a tool may open now for the selected slave; without one,
    // Read's message is shown.
    bool ToolMayOpen();
    // File > Run Script... and Tools > Replay Log...: the commands, checked
    // before, run on the runner through the script engine, their reports in
    // the log as if clicked; what they find goes to `panel`. False, running
    // nothing, while a command runs or when not connected.
    bool RunScript(std::vector<Command> commands, const QString& name, ScriptPanel* panel);
    // What a script in the window may hold: checked as talbus-cli checks it,
    // with the slave list's 8-bit addresses and no memory commands.
    std::string CheckScriptCommand(const Command& command) const;
    void SelectLogRows(int first, int count);

    // ToolHost
    bool RunTool(ToolTask task) override;
    void CancelTool() override { Cancel(); }
    MessagePort& ToolMessages() override { return *messages; }
    std::string SelectedSlaveText() const override;
    std::string BusPlace() const override;
    std::string AdapterName() const override { return connection.deviceText; }

    // A bus command runs, or the log is being saved.
    bool IsBusy() const { return runner.Busy() || saver != nullptr; }
    // Stops the running command at its next report boundary, or a save.
    void Cancel();
    // The window is about to close: cancel, and show no command box any more.
    void CancelForClose();

    // Writes the whole log, as shown, to `path`: in slices, so the window stays
    // usable, locked like a command meanwhile. The file is replaced only once
    // complete; a failure is said in a message box and leaves it as it was.
    void SaveLog(const QString& path, LogFormat format);
    // Every I2C message that reached the bus since the log was last cleared,
    // as a Wireshark capture; whether it was saved (a failure is a message).
    bool SaveCapture(const QString& path);
    size_t CapturedBytes() const;
    void OnCbnSelchangeSlave() { bus.OnCbnSelchangeSlave(); }
    void OnLbnDblclkHistory();
    void OnBnClickedClearHistory();

    // BusForm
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
    void MarkTransfer(std::chrono::steady_clock::time_point at) override;
    void ClearLog() override;
    void ShowProgress(const CommandProgress& progress) override;
    void ShowMemoryBytes(uint32_t address, std::vector<uint8_t> bytes) override;

    // ConnectionForm
    void SetStatusText(const std::string& text) override;
    void EnableAllControls(bool enable) override;
    void RunBusScan() override { OnBnClickedSearch(); }
    DeviceSelectionResult RunDeviceSelection(int deviceIndex) override;

Q_SIGNALS:
    // The availability of Connect or Disconnect may have changed.
    void CommandsChanged();
    // A command started (true) or ended (false).
    void BusyChanged(bool busy);
    // Where the running command is.
    void ProgressShown(const QString& text);
    // Bytes a memory command has just read or written.
    void MemoryBytesShown(uint32_t address, const QByteArray& bytes);
    // A scan has ended, or the connection with its slave list: LastMap() changed.
    void BusMapChanged();
    // The slave list's selection changed: its 8-bit address, or -1.
    void SlaveSelected(int address8);
    // The source of adapters has changed.
    void SourceChanged();
    // The device dialog was confirmed with OK: its source is the user's choice.
    void SourceConfirmed();
    // A save has ended: written, or not.
    void LogSaved(bool written);
    // A command has ended: what it added to the log, in words, for
    // assistive technology ("" when it added nothing).
    void CommandAnnounced(const QString& text);
    // The log view's context menu asks for Save Log As...
    void SaveLogRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A command has met an adapter that is gone: says so once and goes to
    // the disconnected state, so that Connect looks for adapters again.
    void EndLostConnection();
    void DoDataExchange();
    void LayoutForm() { layout.Place(viewport()->size()); }
    // A scroll bar only in a direction where the view is smaller than the
    // form: the one bar's width alone never brings the other.
    void ChooseScrollBars();
    void OnSize();
    void ShowNewestRow();
    // After a scan: the slave list's addresses into LastMap().
    void UpdateMap();
    // Locks the form (unless told not to) and runs `command` on the worker;
    // its end unlocks the form, then runs `after`.
    void RunCommand(CommandRunner::Task command, CommandRunner::Task after = {},
                    bool lockForm = true);
    void EndSave(LogSaver::Step step);
    void ShowSaveFailure(const QString& path, const std::string& reason);

    QWidget* form;
    TransferLogModel* logModel;
    FormLayout layout;
    std::unique_ptr<MessagePort> ownMessages;
    MessagePort* messages;
    MessageGate gate;
    std::atomic<bool> cancelRequested{false};
    CommandLock lock;
    std::unique_ptr<LogSaver> saver;
    bool focusWriteWhenIdle = false;  // after Connect, once its scan has ended
    BusMap lastMap;
    // The capture's records as the worker makes them, cleared with the log.
    mutable std::mutex captureLock;
    std::string captureRecords;
    // Before the runner: the worker is joined before the wake-up closes.
    RunnerWakeUp wakeUp;
    CommandRunner runner;
    RelayedBusForm relayedForm;
    RelayedMessages relayedMessages;
    BusCommands bus;
    MemoryCommands memory;
    Connection connection;
    AdapterSource sources;
    DeviceSelector deviceSelector;
    // The running tool's own view of its progress and bytes.
    std::function<void(const CommandProgress&)> toolProgress;
    std::function<void(uint32_t, const QByteArray&)> toolBytes;
    // Where the rows of a script's latest read start in the log.
    size_t scriptMark = 0;
};
