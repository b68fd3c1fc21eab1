#include "ui/CTalbusView.h"

#include <QLineEdit>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "bus/Capture.h"
#include "bus/HexText.h"
#include "bus/LogExport.h"
#include "ui/AddUnselected.h"
#include "ui/CDeviceDlg.h"
#include "ui/CHexEdit.h"
#include "ui/QtMessagePort.h"
#include "ui/TransferLogModel.h"
#include "ui/TransferLogView.h"

namespace {

constexpr int kStatusText = 1014;

}  // namespace

CTalbusView::CTalbusView(const QvxFunctions& library, QWidget* parent)
    : QScrollArea(parent),
      adapter(library),
      form(new QWidget),
      logModel(new TransferLogModel(this)),
      layout(this, form, logModel),
      ownMessages(std::make_unique<QtMessagePort>(this)),
      messages(ownMessages.get()),
      gate(*messages),
      wakeUp([this] { runner.Serve(); }, this),
      runner([this] { wakeUp.Wake(); }),
      relayedForm(*this, runner),
      relayedMessages(gate, runner),
      bus(adapter, relayedForm, relayedMessages),
      memory(adapter, relayedForm, relayedForm, relayedMessages),
      connection(adapter, *this),
      sources(adapter, connection, runner) {
    adapter.cancel = &cancelRequested;
    // Made on the worker, kept compact as the records they become.
    adapter.captured = CaptureRecords(adapter, [this](const std::string& record) {
        const std::lock_guard<std::mutex> held(captureLock);
        captureRecords += record;
    });
    sources.changed = [this] { Q_EMIT SourceChanged(); };
    setObjectName(QStringLiteral("talbusView"));
    setFrameShape(QFrame::NoFrame);
    // Focus belongs to the form's controls; the scroll area itself takes none,
    // or Tab would land on it and the arrow keys would scroll the form.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    form->setObjectName(QStringLiteral("form101"));
    setWidget(form);
    viewport()->installEventFilter(this);
    LayoutForm();
}

CTalbusView::~CTalbusView() {
    // A command still running is cancelled and let end before anything it may
    // ask for goes; nobody outside hears of it any more.
    blockSignals(true);
    cancelRequested.store(true);
    runner.Stop();
}

void CTalbusView::SetMessagePort(MessagePort* port) {
    messages = port != nullptr ? port : ownMessages.get();
    gate.SetTarget(*messages);
}

void CTalbusView::DoDataExchange() {
    slaveCombo = qobject_cast<QComboBox*>(Control(1005));
    reportList = qobject_cast<TransferLogView*>(Control(1007));
    countCombo = qobject_cast<QComboBox*>(Control(1008));
    searchButton = qobject_cast<QPushButton*>(Control(1004));
    writeEdit = qobject_cast<CHexEdit*>(Control(1000));
    historyList = qobject_cast<QListWidget*>(Control(1011));
    sendButton = qobject_cast<QPushButton*>(Control(1001));
    clearHistoryButton = qobject_cast<QPushButton*>(Control(1006));
    clearLogButton = qobject_cast<QPushButton*>(Control(1003));
    readButton = qobject_cast<QPushButton*>(Control(1002));

    connect(sendButton, &QPushButton::clicked, this, &CTalbusView::OnBnClickedSend);
    connect(searchButton, &QPushButton::clicked, this, &CTalbusView::OnBnClickedSearch);
    connect(readButton, &QPushButton::clicked, this, &CTalbusView::OnBnClickedRead);
    // activated: the user's choice only; a selection made by code raises nothing.
    connect(slaveCombo, &QComboBox::activated, this, &CTalbusView::OnCbnSelchangeSlave);
    connect(slaveCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        Q_EMIT SlaveSelected(
            index < 0 ? -1 : static_cast<int>(slaveCombo->itemText(index).toUInt(nullptr, 16)));
    });
    connect(clearLogButton, &QPushButton::clicked, this, &CTalbusView::ClearLog);
    reportList->saveLog = [this] { Q_EMIT SaveLogRequested(); };
    reportList->clearLog = [this] { clearLogButton->click(); };
    reportList->saveAvailable = [this] { return !IsBusy(); };
    reportList->clearAvailable = [this] { return clearLogButton->isEnabled(); };
    // The view learns of appended rows once the command has run; each time the
    // newest row is brought fully into view.
    connect(logModel, &TransferLogModel::RowsShown, this, &CTalbusView::ShowNewestRow);
    connect(historyList, &QListWidget::itemDoubleClicked, this, &CTalbusView::OnLbnDblclkHistory);
    connect(clearHistoryButton, &QPushButton::clicked, this, &CTalbusView::OnBnClickedClearHistory);
    // Return does what the field is for: the data entry sends, the count reads.
    connect(writeEdit, &QLineEdit::returnPressed, this, [this] {
        if (sendButton->isEnabled()) {
            OnBnClickedSend();
        }
    });
    if (countCombo->lineEdit() != nullptr) {
        connect(countCombo->lineEdit(), &QLineEdit::returnPressed, this, [this] {
            if (readButton->isEnabled()) {
                OnBnClickedRead();
            }
        });
    }
}

void CTalbusView::OnInitialUpdate() {
    DoDataExchange();
    layout.FitFrame(this);
    layout.Dress();
    ChooseScrollBars();
    LayoutForm();
    countCombo->setCurrentIndex(0);
    connection.OnInitialUpdate();
    layoutReady = true;
    OnSize();
    Q_EMIT CommandsChanged();
}

bool CTalbusView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::Resize) {
        LayoutForm();
        OnSize();
    }
    return QScrollArea::eventFilter(watched, event);
}

void CTalbusView::resizeEvent(QResizeEvent* event) {
    ChooseScrollBars();
    QScrollArea::resizeEvent(event);
}

void CTalbusView::ChooseScrollBars() {
    // What a bar would hide then is the form's margin beyond its controls.
    const QSize room = maximumViewportSize();
    const QSize form = layout.TemplateSize();
    setHorizontalScrollBarPolicy(room.width() >= form.width() ? Qt::ScrollBarAlwaysOff
                                                              : Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(room.height() >= form.height() ? Qt::ScrollBarAlwaysOff
                                                              : Qt::ScrollBarAsNeeded);
}

void CTalbusView::OnSize() {
    if (!layoutReady) {
        return;
    }
    // Data is the header's stretched last section: it already ends at the
    // list's right edge, only a repaint is left.
    reportList->viewport()->update();
}

bool CTalbusView::event(QEvent* event) {
    if (event->type() == FrameClosingEvent::kType) {
        auto* closing = static_cast<FrameClosingEvent*>(event);
        // The frame closes only once no command runs; should one still, it
        // is let end first, so the release is never skipped.
        cancelRequested.store(true);
        runner.ServeUntilDone();
        runner.Run(
            [this, closing] { connection.OnFrameClosing(closing->wParam, closing->lParam); });
        return true;
    }
    return QScrollArea::event(event);
}

void CTalbusView::OnConnect() {
    if (IsBusy()) {
        return;
    }
    connection.OnConnect();
    if (connection.IsConnected()) {
        // The user can type at once, once the scan has let go of the form.
        focusWriteWhenIdle = true;
        if (!IsBusy()) {
            writeEdit->setFocus();
            focusWriteWhenIdle = false;
        }
    }
    Q_EMIT CommandsChanged();
}

void CTalbusView::OnDisconnect() {
    if (IsBusy() || !connection.HoldsAdapters()) {
        return;
    }
    // Two reports: the window waits for them, as it does for the dialog's steps.
    runner.Run([this] { connection.ReleaseAdapters(); });
    connection.OnReleased();
    lastMap = BusMap{};
    Q_EMIT BusMapChanged();
    Q_EMIT CommandsChanged();
}

void CTalbusView::EndLostConnection() {
    if (IsBusy() || !connection.IsConnected() || !adapter.Gone()) {
        return;
    }
    const std::string gone = connection.GoneText();  // named before the release forgets it
    OnDisconnect();
    messages->ShowMessage(gone, kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
}

void CTalbusView::Cancel() {
    cancelRequested.store(true);
    if (saver != nullptr) {
        saver->Cancel();
    }
}

void CTalbusView::CancelForClose() {
    gate.Close();
    Cancel();
}

void CTalbusView::OnBnClickedSend() {
    RunCommand([this] { bus.OnBnClickedSend(); });
}

void CTalbusView::OnBnClickedSearch() {
    RunCommand([this] { bus.OnBnClickedSearch(); }, [this] { UpdateMap(); });
}

void CTalbusView::OnBnClickedRead() {
    RunCommand([this] { bus.OnBnClickedRead(); });
}

void CTalbusView::RunCommand(CommandRunner::Task command, CommandRunner::Task after,
                             bool lockForm) {
    if (IsBusy()) {
        return;
    }
    cancelRequested.store(false);
    if (lockForm) {
        lock.Lock(form, reportList);
    }
    const size_t rowsBefore = logModel->Log().RowCount();
    runner.Start(std::move(command), [this, after = std::move(after), rowsBefore] {
        lock.Unlock();
        if (after) {
            after();
        }
        // Rows go only with Clear, which no command makes.
        const TransferLog& log = logModel->Log();
        Q_EMIT CommandAnnounced(
            QString::fromStdString(RowsAnnouncement(log, std::min(rowsBefore, log.RowCount()))));
        if (adapter.Gone() && connection.IsConnected()) {
            // After the runner has let go: the release is a task of its own.
            QTimer::singleShot(0, this, [this] { EndLostConnection(); });
        }
        if (focusWriteWhenIdle) {
            focusWriteWhenIdle = false;
            writeEdit->setFocus();
        }
        Q_EMIT BusyChanged(false);
        Q_EMIT CommandsChanged();
    });
    Q_EMIT BusyChanged(true);
    Q_EMIT CommandsChanged();
}

void CTalbusView::OnLbnDblclkHistory() {
    QListWidgetItem* item = historyList->currentItem();
    if (item == nullptr || !item->isSelected()) {
        return;
    }
    writeEdit->setText(item->text());
}

void CTalbusView::OnBnClickedClearHistory() {
    historyList->clear();
}

std::string CTalbusView::WriteText() const {
    return writeEdit->text().toStdString();
}

std::string CTalbusView::CountText() const {
    return countCombo->currentText().toStdString();
}

int CTalbusView::SlaveSelection() const {
    return slaveCombo->currentIndex();
}

std::string CTalbusView::SlaveText(int index) const {
    return slaveCombo->itemText(index).toStdString();
}

void CTalbusView::ClearSlaves() {
    slaveCombo->clear();
}

void CTalbusView::AddSlave(const std::string& text) {
    AddUnselected(slaveCombo, QString::fromStdString(text));
}

void CTalbusView::SelectSlave(int index) {
    slaveCombo->setCurrentIndex(index);
}

void CTalbusView::InsertHistory(const std::string& line) {
    historyList->insertItem(0, QString::fromStdString(line));
    while (historyList->count() > static_cast<int>(kMaxHistoryLines)) {
        delete historyList->takeItem(historyList->count() - 1);
    }
}

void CTalbusView::AddReportRow(std::string_view type, const ReportSlot& report) {
    logModel->AddReportRow(type, report);
}

void CTalbusView::AddTextRow(std::string_view type, std::string_view message) {
    logModel->AddTextRow(type, message);
}

void CTalbusView::MarkTransfer(std::chrono::steady_clock::time_point at) {
    logModel->MarkTransfer(at);
}

void CTalbusView::AddSeparatorRow() {
    logModel->AddSeparatorRow();
}

void CTalbusView::ShowNewestRow() {
    // Rows are only ever appended: the newest is the bottom one.
    reportList->ScrollToBottom();
}

void CTalbusView::ClearLog() {
    logModel->Clear();
    const std::lock_guard<std::mutex> held(captureLock);
    captureRecords.clear();
    captureRecords.shrink_to_fit();
}

void CTalbusView::ShowProgress(const CommandProgress& progress) {
    if (toolProgress) {
        toolProgress(progress);
    }
    Q_EMIT ProgressShown(QString::fromStdString(progress.Text()));
}

void CTalbusView::ShowMemoryBytes(uint32_t address, std::vector<uint8_t> bytes) {
    const QByteArray shown(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<qsizetype>(bytes.size()));
    if (toolBytes) {
        toolBytes(address, shown);
    }
    Q_EMIT MemoryBytesShown(address, shown);
}

void CTalbusView::SetStatusText(const std::string& text) {
    static_cast<QLabel*>(Control(kStatusText))->setText(QString::fromStdString(text));
    LayoutForm();
}

void CTalbusView::EnableAllControls(bool enable) {
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setEnabled(enable);
    }
}

DeviceSelectionResult CTalbusView::RunDeviceSelection(int deviceIndex) {
    if (deviceSelector) {
        return deviceSelector(deviceIndex);
    }
    CDeviceDlg dialog(adapter.Library(), *messages, deviceIndex, runner, window());
    std::optional<Source> atOpen;
    const bool fromCommandLine = sources.Known() && !sources.Rememberable();
    if (sources.Known()) {
        atOpen = sources.CurrentSource().source;
        dialog.SetSourceSwitch(&sources);
    }
    DeviceSelectionResult result = dialog.Run();
    if (result.accepted && sources.Known()) {
        Q_EMIT SourceConfirmed();
    } else if (atOpen && !(sources.CurrentSource().source == *atOpen)) {
        // Cancel keeps nothing: the source in use when the dialog opened is
        // back, and what the dialog's search opened is closed.
        sources.Restore(*atOpen, fromCommandLine, result.openHandle);
        result.openHandle = nullptr;
    }
    return result;
}
