#include "ui/CTalbusView.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "Version.h"
#include "bus/OutputFile.h"
#include "text/ShownText.h"
#include "ui/AddUnselected.h"
#include "ui/CDeviceDlg.h"
#include "ui/CHexEdit.h"
#include "ui/ElidedLabel.h"
#include "ui/FormTemplate.h"
#include "ui/QtMessagePort.h"
#include "ui/SetButtonIcon.h"
#include "ui/TransferLogModel.h"
#include "ui/TransferLogView.h"

namespace {

constexpr int kTypColumnWidth = 50;
constexpr int kFlagColumnWidth = 50;
constexpr int kDataColumnWidth = 200;
constexpr int kSearchIcon = 316;
constexpr int kWriteIcon = 317;
constexpr int kReadIcon = 318;
constexpr int kClearIcon = 320;
constexpr int kVersionControl = 1013;
constexpr int kStatusText = 1014;
const char* const kCountItems[] = {"1", "2", "4", "8", "16", "32", "64", "128"};
const char* const kHexDigitsAndBlank = "0123456789abcdefABCDEF ";

QWidget* MakeControl(const ControlTemplate& t, QWidget* parent, TransferLogModel* model) {
    const QString text = QString::fromUtf8(t.text);
    switch (t.kind) {
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, parent);
            button->setAutoDefault(false);
            return button;
        }
        case ControlKind::DropList:
            return new QComboBox(parent);
        case ControlKind::DropDown: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);
            // A typed count stays as typed: no completion from the list.
            combo->setCompleter(nullptr);
            for (const char* item : kCountItems) {
                combo->addItem(QString::fromLatin1(item));
            }
            return combo;
        }
        case ControlKind::Label: {
            auto* label = new ElidedLabel(text, parent);
            label->setAlignment(t.alignment);
            return label;
        }
        case ControlKind::GroupBox: {
            auto* group = new QGroupBox(text, parent);
            // The title sits on the frame line, as in the template's look.
            group->setStyleSheet(QStringLiteral(
                "QGroupBox { border: 1px solid palette(mid); border-radius: 3px;"
                " margin-top: 0.55em; }"
                "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                " left: 7px; padding: 0 3px; }"));
            return group;
        }
        case ControlKind::ListView: {
            auto* list = new TransferLogView(parent);
            list->SetModel(model);
            return list;
        }
        case ControlKind::ListBox:
            return new QListWidget(parent);
        case ControlKind::Edit:
            return new CHexEdit(parent);
    }
    return nullptr;
}

bool IsCombo(ControlKind kind) {
    return kind == ControlKind::DropList || kind == ControlKind::DropDown;
}

}  // namespace

// A save in progress: the file being written and how far it has got.
struct CTalbusView::Saver {
    std::unique_ptr<OutputFile> file;
    QString path;
    LogFormat format = LogFormat::Csv;
    size_t next = 0;
    size_t total = 0;
    bool cancelled = false;
    std::string pending;  // the header, written with the first rows
};

QString VersionText(uint32_t ms, uint32_t ls) {
    return QStringLiteral("Software version: %1.%2.%3.%4")
        .arg(QString::number(ms >> 16, 16).toUpper(), QString::number(ms & 0xFFFF, 16).toUpper(),
             QString::number(ls >> 16, 16).toUpper(), QString::number(ls & 0xFFFF, 16).toUpper());
}

CTalbusView::CTalbusView(const QvxFunctions& library, QWidget* parent)
    : QScrollArea(parent),
      adapter(library),
      form(new QWidget),
      logModel(new TransferLogModel(this)),
      ownMessages(std::make_unique<QtMessagePort>(this)),
      messages(ownMessages.get()),
      gate(*messages),
      wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      runner([this] { WakeServing(); }),
      relayedForm(*this, runner),
      relayedMessages(gate, runner),
      bus(adapter, relayedForm, relayedMessages),
      connection(adapter, *this) {
    adapter.cancel = &cancelRequested;
    // The worker wakes this thread through an eventfd: nothing it allocates
    // crosses over, only the runner's own queue hands things across.
    wakeNotifier = new QSocketNotifier(wakeFd, QSocketNotifier::Read, this);
    connect(wakeNotifier, &QSocketNotifier::activated, this, [this] {
        uint64_t count = 0;
        const ssize_t got = ::read(wakeFd, &count, sizeof count);
        (void)got;
        runner.Serve();
    });
    setObjectName(QStringLiteral("talbusView"));
    setFrameShape(QFrame::NoFrame);
    // Focus belongs to the form's controls; the scroll area itself takes none,
    // or Tab would land on it and the arrow keys would scroll the form.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    form->setObjectName(QStringLiteral("form101"));
    CreateControls();
    setWidget(form);
    viewport()->installEventFilter(this);
    LayoutForm();
}

CTalbusView::~CTalbusView() {
    // A command still running is cancelled and let end before anything it may
    // ask for goes; nobody outside hears of it any more.
    blockSignals(true);
    cancelRequested.store(true);
    runner.ServeUntilDone();
    delete wakeNotifier;
    ::close(wakeFd);
}

void CTalbusView::WakeServing() {
    const uint64_t one = 1;
    const ssize_t written = ::write(wakeFd, &one, sizeof one);
    (void)written;
}

void CTalbusView::CreateControls() {
    const DialogUnits du(font());
    std::vector<QWidget*> tabOrder;
    for (const ControlTemplate& t : MainFormTemplate()) {
        QWidget* widget = MakeControl(t, form, logModel);
        widget->setObjectName(QString::fromLatin1(t.objectName));
        widget->setGeometry(du.Rect(t.du));
        if (t.id != 0) {
            controls[t.id] = widget;
        }
        if (widget->focusPolicy() != Qt::NoFocus && t.kind != ControlKind::Label &&
            t.kind != ControlKind::GroupBox) {
            tabOrder.push_back(widget);
        }
    }
    // Group boxes only frame their neighbours: keep them beneath, out of the way
    // of clicks.
    for (QGroupBox* group : form->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        group->lower();
    }
    for (size_t i = 1; i < tabOrder.size(); ++i) {
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    form->resize(TemplateSize());
}

QWidget* CTalbusView::Control(int id) const {
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

QWidget* CTalbusView::ControlNamed(const char* objectName) const {
    return form->findChild<QWidget*>(QString::fromLatin1(objectName), Qt::FindDirectChildrenOnly);
}

QSize CTalbusView::TemplateSize() const {
    return DialogUnits(font()).Size(kMainFormWidthDu, kMainFormHeightDu);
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
}

void CTalbusView::OnInitialUpdate() {
    DoDataExchange();
    FitFrameToForm();

    static_cast<QLabel*>(Control(kVersionControl))
        ->setText(
            VersionText(kVersionMajor << 16 | kVersionMinor, kVersionPatch << 16 | kVersionTweak));
    LayoutForm();
    countCombo->setCurrentIndex(0);

    // Grid lines, full-row and multiple selection and fixed row heights are the
    // log view's own; the header does not sort.
    QHeaderView* header = reportList->horizontalHeader();
    header->resizeSection(0, kTypColumnWidth);
    header->resizeSection(1, kFlagColumnWidth);
    header->resizeSection(2, kDataColumnWidth);
    header->setStretchLastSection(true);  // Data fills the rest of the width
    reportList->viewport()->update();

    SetButtonIcon(searchButton, QStringLiteral("Search"), kSearchIcon);
    SetButtonIcon(clearHistoryButton, QStringLiteral("Clear"), kClearIcon);
    SetButtonIcon(sendButton, QStringLiteral("Write"), kWriteIcon);
    SetButtonIcon(readButton, QStringLiteral("Read"), kReadIcon);
    SetButtonIcon(clearLogButton, QStringLiteral("Clear"), kClearIcon);

    writeEdit->filterEnabled = true;
    writeEdit->allowedChars = QString::fromLatin1(kHexDigitsAndBlank);
    writeEdit->allowListMode = true;
    writeEdit->checkOnChange = true;

    connection.OnInitialUpdate();
    layoutReady = true;
    OnSize();
    Q_EMIT CommandsChanged();
}

void CTalbusView::FitFrameToForm() {
    auto* frame = qobject_cast<QMainWindow*>(window());
    if (frame == nullptr) {
        return;
    }
    if (QLayout* layout = frame->layout()) {
        layout->invalidate();
        layout->activate();
    }
    // Shrink only: the frame never grows to fit.
    const QSize client = size();
    const QSize templ = TemplateSize();
    const int shrinkW = std::max(0, client.width() - templ.width());
    const int shrinkH = std::max(0, client.height() - templ.height());
    if (shrinkW > 0 || shrinkH > 0) {
        frame->resize(frame->width() - shrinkW, frame->height() - shrinkH);
    }
}

bool CTalbusView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::Resize) {
        LayoutForm();
        OnSize();
    }
    return QScrollArea::eventFilter(watched, event);
}

namespace {

// The room a label may take along its row: from its template rectangle away
// from its aligned edge, up to the nearest control beside it.
QRect RoomForLabel(const QRect& rect, Qt::Alignment alignment, int needed, int margin,
                   const std::vector<QRect>& others) {
    QRect room = rect;
    if (needed <= rect.width()) {
        return room;
    }
    const bool growsLeft = (alignment & Qt::AlignRight) != 0;
    int limit = growsLeft ? rect.right() + 1 - needed : rect.left() + needed - 1;
    for (const QRect& other : others) {
        if (other.bottom() < rect.top() || other.top() > rect.bottom()) {
            continue;
        }
        if (growsLeft && other.right() < rect.left()) {
            limit = std::max(limit, other.right() + 1 + margin);
        } else if (!growsLeft && other.left() > rect.right()) {
            limit = std::min(limit, other.left() - 1 - margin);
        }
    }
    if (growsLeft) {
        room.setLeft(std::min(limit, rect.left()));
    } else {
        room.setRight(std::max(limit, rect.right()));
    }
    return room;
}

}  // namespace

void CTalbusView::LayoutForm() {
    const DialogUnits du(font());
    const QSize templ = TemplateSize();
    const QSize client = viewport()->size();
    const int dx = client.width() - templ.width();
    const int dy = client.height() - templ.height();
    form->resize(std::max(client.width(), templ.width()),
                 std::max(client.height(), templ.height()));
    std::vector<QRect> rects;
    std::vector<QRect> obstacles;
    for (const ControlTemplate& t : MainFormTemplate()) {
        QRect rect = du.Rect(t.du);
        if (IsCombo(t.kind)) {
            rect.setHeight(du.Y(kClosedComboHeightDu));
        }
        rect = ResizedRect(rect, t, dx, dy);
        rects.push_back(rect);
        if (t.kind != ControlKind::GroupBox && t.kind != ControlKind::Label) {
            obstacles.push_back(rect);
        }
    }
    size_t index = 0;
    for (const ControlTemplate& t : MainFormTemplate()) {
        QWidget* widget = ControlNamed(t.objectName);
        QRect rect = rects[index++];
        if (auto* label = qobject_cast<ElidedLabel*>(widget)) {
            // Fonts here run wider than the template's: a label grows away from
            // its aligned edge into free space, and what still does not fit is
            // cut short, the whole text in its tooltip.
            const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2;
            rect = RoomForLabel(rect, t.alignment, needed, du.X(2), obstacles);
            widget->setGeometry(rect);
            label->setToolTip(label->TextFits() ? QString() : label->text());
            continue;
        }
        widget->setGeometry(rect);
    }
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
        connection.OnFrameClosing(closing->wParam, closing->lParam);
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

void CTalbusView::Cancel() {
    cancelRequested.store(true);
    if (saver != nullptr) {
        saver->cancelled = true;
    }
}

void CTalbusView::CancelForClose() {
    gate.Close();
    Cancel();
}

void CTalbusView::SaveLog(const QString& path, LogFormat format) {
    if (IsBusy()) {
        return;
    }
    std::string error;
    std::unique_ptr<OutputFile> file =
        OutputFile::Open(QFile::encodeName(path).toStdString(), error);
    if (file == nullptr) {
        ShowSaveFailure(path, QString::fromStdString(error));
        Q_EMIT LogSaved(false);
        return;
    }
    saver = std::make_unique<Saver>();
    saver->file = std::move(file);
    saver->path = path;
    saver->format = format;
    saver->total = logModel->Log().RowCount();
    saver->pending = LogHeaderLine(format);
    LockControls(true);
    Q_EMIT BusyChanged(true);
    Q_EMIT CommandsChanged();
    QTimer::singleShot(0, this, &CTalbusView::SaveSlice);
}

void CTalbusView::SaveSlice() {
    constexpr size_t kRowsPerSlice = 4000;
    const TransferLog& log = logModel->Log();
    if (saver->cancelled) {
        saver->file.reset();
        EndSave(QStringLiteral("cancelled"));
        return;
    }
    std::string chunk = std::move(saver->pending);
    saver->pending.clear();
    const size_t end = std::min(saver->total, saver->next + kRowsPerSlice);
    for (; saver->next < end; ++saver->next) {
        chunk += LogRowLine(log, saver->next, saver->format);
    }
    if (!saver->file->Write(chunk)) {
        std::string reason;
        saver->file->Commit(reason);  // only to learn why: a failed file is never put in place
        EndSave(QString::fromStdString(reason));
        return;
    }
    if (saver->next < saver->total) {
        Q_EMIT ProgressShown(
            QStringLiteral("Saving row %1 of %2").arg(saver->next).arg(saver->total));
        QTimer::singleShot(0, this, &CTalbusView::SaveSlice);
        return;
    }
    std::string reason;
    EndSave(saver->file->Commit(reason) ? QString() : QString::fromStdString(reason));
}

void CTalbusView::ShowSaveFailure(const QString& path, const QString& reason) {
    messages->ShowMessage("The log could not be saved to '" + ShownName(path.toStdString()) +
                              "': " + reason.toStdString(),
                          kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
}

void CTalbusView::EndSave(const QString& failure) {
    const QString path = saver->path;
    const bool cancelled = saver->cancelled;
    saver.reset();
    LockControls(false);
    Q_EMIT BusyChanged(false);
    Q_EMIT CommandsChanged();
    if (!failure.isEmpty() && !cancelled) {
        ShowSaveFailure(path, failure);
    }
    Q_EMIT LogSaved(failure.isEmpty());
}

void CTalbusView::OnDisconnect() {
    if (IsBusy()) {
        return;
    }
    connection.OnDisconnect();
    Q_EMIT CommandsChanged();
}

void CTalbusView::OnBnClickedSend() {
    RunCommand([this] { bus.OnBnClickedSend(); });
}

void CTalbusView::OnBnClickedSearch() {
    RunCommand([this] { bus.OnBnClickedSearch(); });
}

void CTalbusView::OnBnClickedRead() {
    RunCommand([this] { bus.OnBnClickedRead(); });
}

void CTalbusView::RunCommand(CommandRunner::Task command) {
    if (IsBusy()) {
        return;
    }
    cancelRequested.store(false);
    LockControls(true);
    runner.Start(std::move(command), [this] {
        LockControls(false);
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

void CTalbusView::LockControls(bool lock) {
    // Labels keep their look and the log stays scrollable; everything the user
    // could start or change with is locked, and afterwards restored as it was.
    if (lock) {
        enabledBeforeLock.clear();
        for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<QLabel*>(child) != nullptr ||
                qobject_cast<QGroupBox*>(child) != nullptr || child == reportList) {
                continue;
            }
            enabledBeforeLock[child] = child->isEnabled();
            child->setEnabled(false);
        }
        form->setCursor(Qt::BusyCursor);
        return;
    }
    for (const auto& [child, enabled] : enabledBeforeLock) {
        child->setEnabled(enabled);
    }
    enabledBeforeLock.clear();
    form->unsetCursor();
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

void CTalbusView::AddSeparatorRow() {
    logModel->AddSeparatorRow();
}

void CTalbusView::ShowNewestRow() {
    // Rows are only ever appended: the newest is the bottom one.
    reportList->ScrollToBottom();
}

void CTalbusView::ClearLog() {
    logModel->Clear();
}

void CTalbusView::ShowProgress(const std::string& text) {
    Q_EMIT ProgressShown(QString::fromStdString(text));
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
    CDeviceDlg dialog(adapter.Library(), *messages, deviceIndex, window());
    return dialog.Run();
}
