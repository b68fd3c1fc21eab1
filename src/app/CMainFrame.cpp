/*
 * Builds the main window around one CTalbusView and turns menu, tool bar, dock and status bar
 * actions into calls on that view, which does the bus work. The view answers with signals:
 * CommandsChanged re-evaluates which actions are enabled, BusyChanged switches between running and
 * idle, and others feed the bus map and the status bar. Scripts and log replays both end in the
 * view's RunScript, with results shown in a dock. Window placement, dock layout and the last
 * folders live in QSettings, written on closing or on a file choice and read back by
 * RestorePlacement and the file dialogs. A close during a running command is put off until the
 * view reports idle.
 */
#include "app/CMainFrame.h"

#include <QAccessible>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "Version.h"
#include "app/CTalbusDoc.h"
#include "app/KeyLocks.h"
#include "app/SourceSettings.h"
#include "bus/Messages.h"
#include "script/ScriptFile.h"
#include "ui/BusMapView.h"
#include "ui/CMemoryDlg.h"
#include "ui/CRegisterDlg.h"
#include "ui/CTalbusView.h"
#include "ui/DialogFocus.h"
#include "ui/ScriptPanel.h"

namespace {

// The lock keys are polled, not followed by events, so an indicator may lag a key press by about a
// quarter of a second.
constexpr int kKeyStatePollMs = 250;
constexpr const char* kHomepage = "https://example.org/talbus";

// The enabled state is the display: a greyed text means the lock is off, and UpdateKeyIndicators
// switches it. Sizing each label for "SCRL" plus 12 pixels gives the shorter "CAP" and "NUM" the
// same minimum width.
QLabel* Indicator(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
    label->setEnabled(false);
    return label;
}

}  // namespace

// The view is made in the initializer because the tool bar, menus and status bar built below
// connect to it. The document is used for the title alone and is not kept.
CMainFrame::CMainFrame(const CTalbusDoc& document, const QvxFunctions& library)
    : view(new CTalbusView(library, this)) {
    setObjectName(QStringLiteral("mainFrame"));
    ShowFocusWhenDialogsOpen();
    setWindowTitle(document.Title() + QStringLiteral(" - Talbus"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/talbus.svg")));

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    saveLogAction = file->addAction(QStringLiteral("Save Log As..."));
    saveLogAction->setObjectName(QStringLiteral("saveLogAction"));
    saveLogAction->setShortcut(QKeySequence::Save);
    saveLogAction->setStatusTip(QStringLiteral("Save the transfer log to a file"));
    connect(saveLogAction, &QAction::triggered, this, &CMainFrame::OnSaveLogAs);
    runScriptAction = file->addAction(QStringLiteral("&Run Script..."));
    runScriptAction->setObjectName(QStringLiteral("runScriptAction"));
    runScriptAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    runScriptAction->setStatusTip(
        QStringLiteral("Run a talbus-cli script on the bus and list the checks that failed"));
    connect(runScriptAction, &QAction::triggered, this, &CMainFrame::OnRunScript);
    file->addSeparator();
    exitAction = file->addAction(QStringLiteral("&Exit"));
    exitAction->setObjectName(QStringLiteral("exitAction"));
    exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    exitAction->setStatusTip(QStringLiteral("Exit application"));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    // These three create the actions and labels that the slots use, so they run before any signal
    // of the view can be handled.
    CreateToolBar();
    CreateMenus();
    CreateStatusBar();
    setCentralWidget(view);
    connect(view, &CTalbusView::CommandsChanged, this, &CMainFrame::UpdateCommands);
    connect(view, &CTalbusView::BusyChanged, this, &CMainFrame::OnBusyChanged);
    connect(view, &CTalbusView::SaveLogRequested, this, &CMainFrame::OnSaveLogAs);
    // Shown without a timeout, so a progress text stays until the next one, or until OnBusyChanged
    // puts the idle text back.
    connect(view, &CTalbusView::ProgressShown, this,
            [this](const QString& text) { statusBar()->showMessage(text); });

    // Escape cancels the running command; it is offered only then.
    cancelAction = new QAction(QStringLiteral("Cancel"), this);
    cancelAction->setObjectName(QStringLiteral("cancelAction"));
    cancelAction->setShortcut(QKeySequence(Qt::Key_Escape));
    cancelAction->setEnabled(false);
    // A shortcut works only for an action that belongs to a widget. This one is in no menu, so
    // without adding it to the window Escape would do nothing.
    addAction(cancelAction);
    connect(cancelAction, &QAction::triggered, view, &CTalbusView::Cancel);
    // Comes last because it touches actions from the File menu, the tool bar and the other menus.
    // It also sets the first state, before the view has signalled any change.
    UpdateCommands();
}

void CMainFrame::CreateToolBar() {
    toolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    // saveState and restoreState find tool bars and docks by object name. Renaming this one,
    // busMapDock or scriptDock makes a layout stored under the old name no longer apply to it.
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setIconSize(QSize(16, 15));
    toolBar->setMovable(true);
    toolBar->setFloatable(true);
    toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    toolBar->setContentsMargins(1, 1, 1, 1);

    // Their texts are the buttons' tooltips and accessible names.
    connectAction =
        toolBar->addAction(QIcon(QStringLiteral(":/icons/connect.svg")), QStringLiteral("Connect"));
    connectAction->setObjectName(QStringLiteral("connectAction"));
    disconnectAction = toolBar->addAction(QIcon(QStringLiteral(":/icons/disconnect.svg")),
                                          QStringLiteral("Disconnect"));
    disconnectAction->setObjectName(QStringLiteral("disconnectAction"));
    connect(connectAction, &QAction::triggered, view, &CTalbusView::OnConnect);
    connect(disconnectAction, &QAction::triggered, view, &CTalbusView::OnDisconnect);
    addToolBar(Qt::TopToolBarArea, toolBar);
}

// Makes the docks as well as the menus, since the View menu takes its entries from the docks' own
// toggle actions. viewMenu is filled in two places: the bus map here, the script results once
// their dock exists.
void CMainFrame::CreateMenus() {
    QMenu* device = menuBar()->addMenu(QStringLiteral("&Device"));
    device->setObjectName(QStringLiteral("deviceMenu"));
    menuConnectAction = device->addAction(QStringLiteral("&Connect..."));
    menuConnectAction->setObjectName(QStringLiteral("menuConnectAction"));
    menuConnectAction->setStatusTip(QStringLiteral("Choose an adapter and connect to its bus"));
    menuDisconnectAction = device->addAction(QStringLiteral("&Disconnect"));
    menuDisconnectAction->setObjectName(QStringLiteral("menuDisconnectAction"));
    menuDisconnectAction->setStatusTip(QStringLiteral("Release the adapter"));
    connect(menuConnectAction, &QAction::triggered, view, &CTalbusView::OnConnect);
    connect(menuDisconnectAction, &QAction::triggered, view, &CTalbusView::OnDisconnect);
    // From anywhere in the window: Ctrl+Return sends, Ctrl+Shift+Return reads.
    device->addSeparator();
    // The shortcuts belong to the actions, so when UpdateCommands disables an action its key
    // combination stops working too.
    sendAction = device->addAction(QStringLiteral("&Write"));
    sendAction->setObjectName(QStringLiteral("sendAction"));
    sendAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    sendAction->setStatusTip(QStringLiteral("Send the write data to the selected slave"));
    readAction = device->addAction(QStringLiteral("&Read"));
    readAction->setObjectName(QStringLiteral("readAction"));
    readAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
    readAction->setStatusTip(QStringLiteral("Read the byte count from the selected slave"));
    connect(sendAction, &QAction::triggered, view, &CTalbusView::OnBnClickedSend);
    connect(readAction, &QAction::triggered, view, &CTalbusView::OnBnClickedRead);

    // The bus map: beside the form, which keeps its own layout.
    busMapDock = new QDockWidget(QStringLiteral("Bus map"), this);
    busMapDock->setObjectName(QStringLiteral("busMapDock"));
    busMap = new BusMapView(busMapDock);
    busMapDock->setWidget(busMap);
    addDockWidget(Qt::RightDockWidgetArea, busMapDock);
    // The signal is used only as a notice; the map itself is fetched from the view when the notice
    // arrives.
    connect(view, &CTalbusView::BusMapChanged, busMap,
            [this] { busMap->ShowMap(view->LastMap()); });
    // The selection travels both ways: a slave selected in the form is marked on the map, and a
    // cell picked on the map is passed to the form.
    connect(view, &CTalbusView::SlaveSelected, busMap, &BusMapView::ShowSelected);
    connect(busMap, &BusMapView::SlavePicked, view, &CTalbusView::PickSlave);
    // Tab goes on from the form's last control into the map.
    if (QWidget* last = view->ControlNamed("clearLogButton")) {
        QWidget::setTabOrder(last, busMap->Cell(0));
    }
    // A pick on the map would change the selected slave, so the map takes no input while a command
    // runs.
    connect(view, &CTalbusView::BusyChanged, busMap,
            [this](bool busy) { busMap->setEnabled(!busy); });
    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    // Qt keeps this action's check mark in step with the dock, also when the user closes the dock
    // by its own button, so no extra state is needed here.
    QAction* showMap = busMapDock->toggleViewAction();
    showMap->setText(QStringLiteral("&Bus map"));
    showMap->setObjectName(QStringLiteral("busMapAction"));
    viewMenu->addAction(showMap);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("toolsMenu"));
    memoryAction = tools->addAction(QStringLiteral("&Memory..."));
    memoryAction->setObjectName(QStringLiteral("memoryAction"));
    memoryAction->setStatusTip(
        QStringLiteral("Read, program or verify the serial EEPROM at the selected slave"));
    connect(memoryAction, &QAction::triggered, this, &CMainFrame::OnMemory);
    registersAction = tools->addAction(QStringLiteral("&Registers..."));
    registersAction->setObjectName(QStringLiteral("registersAction"));
    registersAction->setStatusTip(
        QStringLiteral("Read, edit and watch the registers of the selected slave"));
    connect(registersAction, &QAction::triggered, this, &CMainFrame::OnRegisters);
    replayLogAction = tools->addAction(QStringLiteral("Re&play Log..."));
    replayLogAction->setObjectName(QStringLiteral("replayLogAction"));
    replayLogAction->setStatusTip(QStringLiteral(
        "Repeat the writes and reads of a saved log and check each read against it"));
    connect(replayLogAction, &QAction::triggered, this, &CMainFrame::OnReplayLog);

    // A script's results: below the bus map, once a script has run, so the
    // form keeps its height.
    scriptDock = new QDockWidget(QStringLiteral("Script results"), this);
    scriptDock->setObjectName(QStringLiteral("scriptDock"));
    scriptPanel = new ScriptPanel(scriptDock);
    scriptDock->setWidget(scriptPanel);
    addDockWidget(Qt::RightDockWidgetArea, scriptDock);
    // Splitting needs busMapDock to be in the window's layout already, so this must follow its
    // addDockWidget call. Vertical puts the second dock below the first.
    splitDockWidget(busMapDock, scriptDock, Qt::Vertical);
    // Hidden until ShowScripts is called, the user ticks the View entry, or a restored layout had
    // it open.
    scriptDock->hide();
    connect(scriptPanel, &ScriptPanel::RowsPicked, view, &CTalbusView::SelectLogRows);
    // The zero timer runs its lambda on a later pass of the event loop. The verdict is copied
    // because the signal's argument may be gone by then, and naming this window as context drops
    // the call if the window is destroyed first.
    connect(scriptPanel, &ScriptPanel::Finished, this, [this](const QString& verdict) {
        // After the script's last command, whose own words it replaces.
        QTimer::singleShot(0, this, [this, verdict] { Announce(verdict); });
    });
    QAction* showScripts = scriptDock->toggleViewAction();
    showScripts->setText(QStringLiteral("&Script results"));
    showScripts->setObjectName(QStringLiteral("scriptResultsAction"));
    viewMenu->addAction(showScripts);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    // The two-argument form of arg fills all markers in one pass: %1 with the version, and both
    // places of %2, link target and link text, with the same address.
    aboutAction = help->addAction(QStringLiteral("&About Talbus"), this, [this] {
        QMessageBox::about(
            this, QStringLiteral("About Talbus"),
            QStringLiteral("<p><b>Talbus %1</b></p>"
                           "<p>Talks to devices on an I\u00B2C bus through Quorvex USB "
                           "adapters and the I\u00B2C buses the Linux kernel drives.</p>"
                           "<p>MIT License. Copyright \u00A9 2026 Talbus developers.</p>"
                           "<p><a href=\"%2\">%2</a></p>")
                .arg(QString::fromLatin1(kVersionText), QString::fromLatin1(kHomepage)));
    });
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    QAction* aboutQt = help->addAction(QStringLiteral("About &Qt"), qApp, &QApplication::aboutQt);
    aboutQt->setObjectName(QStringLiteral("aboutQtAction"));
}

// An empty text leaves the previous result standing. The label is cut to about 40 average
// characters, so with an average width of 7 pixels it gets at most 280; the tooltip and the
// accessible name carry the whole text.
void CMainFrame::Announce(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    // Shown beside the message pane, and told to a screen reader as an alert:
    // the focus stays where the user is, so a name change alone is not heard.
    const QFontMetrics metrics(resultLabel->font());
    resultLabel->setText(metrics.elidedText(text, Qt::ElideRight, metrics.averageCharWidth() * 40));
    resultLabel->setToolTip(text);
    resultLabel->setAccessibleName(text);
    resultLabel->show();
    QAccessibleEvent named(resultLabel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent alert(resultLabel, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// Permanent widgets sit at the right, where temporary messages do not cover them, and appear in
// the order they are added: result, source, Cancel, then the three key indicators.
void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    sourceLabel = new QLabel(bar);
    sourceLabel->setObjectName(QStringLiteral("sourceLabel"));
    resultLabel = new QLabel(bar);
    resultLabel->setObjectName(QStringLiteral("resultLabel"));
    resultLabel->setAccessibleDescription(QStringLiteral("Result of the last command"));
    // Result texts are shown literally; with automatic detection, one that looks like HTML would
    // be rendered as markup.
    resultLabel->setTextFormat(Qt::PlainText);
    resultLabel->hide();
    bar->addPermanentWidget(resultLabel);
    bar->addPermanentWidget(sourceLabel);
    connect(view, &CTalbusView::CommandAnnounced, this, &CMainFrame::Announce);
    connect(view, &CTalbusView::SourceChanged, this, &CMainFrame::ShowSource);
    // SourceChanged only refreshes the label. The choice is stored for later only on
    // SourceConfirmed, so the two signals must not be merged.
    connect(view, &CTalbusView::SourceConfirmed, this, [this] { RememberSource(view->Sources()); });
    capsIndicator = Indicator(QStringLiteral("CAP"), bar);
    numIndicator = Indicator(QStringLiteral("NUM"), bar);
    scrollIndicator = Indicator(QStringLiteral("SCRL"), bar);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), bar);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // A click on Cancel leaves the focus in the control the user was working in. The keyboard way
    // to cancel is Escape, through cancelAction.
    cancelButton->setFocusPolicy(Qt::NoFocus);
    cancelButton->hide();
    connect(cancelButton, &QPushButton::clicked, view, &CTalbusView::Cancel);
    bar->addPermanentWidget(cancelButton);
    bar->addPermanentWidget(capsIndicator);
    bar->addPermanentWidget(numIndicator);
    bar->addPermanentWidget(scrollIndicator);
    // Prompts come and go; when none is shown the pane reads the idle text.
    connect(bar, &QStatusBar::messageChanged, this, [bar](const QString& message) {
        // Showing the idle text emits messageChanged again; the test for an empty message keeps
        // that second signal from calling showMessage once more.
        if (message.isEmpty()) {
            bar->showMessage(IdleText());
        }
    });
    bar->showMessage(IdleText());

    keyStateTimer = new QTimer(this);
    connect(keyStateTimer, &QTimer::timeout, this, &CMainFrame::UpdateKeyIndicators);
    keyStateTimer->start(kKeyStatePollMs);
    // Sets the indicators at once instead of after the first 250 ms. It may stop the timer, so the
    // timer has to exist before this call.
    UpdateKeyIndicators();
}

// When the state cannot be read, polling ends for the life of the window, as only CreateStatusBar
// starts the timer. The indicators keep what they last showed, which is grey if the very first
// read fails.
void CMainFrame::UpdateKeyIndicators() {
    const std::optional<KeyLockState> locks = ReadKeyLocks();
    if (!locks) {
        keyStateTimer->stop();  // neutral where the state cannot be read
        return;
    }
    capsIndicator->setEnabled(locks->caps);
    numIndicator->setEnabled(locks->num);
    scrollIndicator->setEnabled(locks->scroll);
}

// CurrentSource is asked only once Known says there is one; until then the label stays empty.
void CMainFrame::ShowSource() {
    if (!view->Sources().Known()) {
        sourceLabel->clear();
        return;
    }
    const LibraryChoice& current = view->Sources().CurrentSource();
    QString text = QString::fromStdString(SourceLabel(current.source));
    // Why the source chosen last is not in use, until another is chosen.
    if (!current.fallback.empty()) {
        text += QStringLiteral(" (the file chosen last is gone)");
    }
    sourceLabel->setText(text);
    // The label holds only a short fixed note, the tooltip the actual reason. With no fallback the
    // text is empty, which removes the tooltip of an earlier source.
    sourceLabel->setToolTip(QString::fromStdString(current.fallback));
}

// The one place that decides what may be used, called at the end of construction and on each
// CommandsChanged. The menu entries copy the tool bar's state, so the two ways to connect cannot
// disagree. Saving the log needs no connection, only that no command is running.
void CMainFrame::UpdateCommands() {
    connectAction->setEnabled(view->OnUpdateConnect());
    disconnectAction->setEnabled(view->OnUpdateDisconnect());
    menuConnectAction->setEnabled(connectAction->isEnabled());
    menuDisconnectAction->setEnabled(disconnectAction->isEnabled());
    memoryAction->setEnabled(view->OnUpdateMemory());
    registersAction->setEnabled(view->OnUpdateMemory());
    runScriptAction->setEnabled(view->OnUpdateMemory());
    replayLogAction->setEnabled(view->OnUpdateMemory());
    saveLogAction->setEnabled(!view->IsBusy());
    // Write and Read need both: something to disconnect from, and no command under way.
    const bool formOpen = view->OnUpdateDisconnect() && !view->IsBusy();
    sendAction->setEnabled(formOpen);
    readAction->setEnabled(formOpen);
}

// The view's SaveLogRequested also leads here, past the disabled menu action, so the busy state is
// checked again.
void CMainFrame::OnSaveLogAs() {
    if (view->IsBusy()) {
        return;
    }
    const QString csv = QStringLiteral("CSV files (*.csv)");
    const QString text = QStringLiteral("Text files, tab-separated (*.txt)");
    const QString capture = QStringLiteral("Wireshark capture (*.pcap)");
    QSettings settings(QString::fromLatin1(kSettingsOrganisation),
                       QString::fromLatin1(kSettingsApplication));
    // Replay Log uses the same settings key, so its dialog opens where a log was last saved, and
    // the other way round.
    const QString folder =
        StartFolder(settings.value(QStringLiteral("MainFrame/logFolder")).toString());
    QFileDialog dialog(this, QStringLiteral("Save Log As"), folder,
                       csv + QStringLiteral(";;") + text + QStringLiteral(";;") + capture);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The suffix is added before the dialog asks whether to replace a file,
    // so "report" never silently replaces "report.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // The lambda refers to local strings and to the dialog. That holds because the dialog is
    // declared after the strings, so it and this connection are gone before they are.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& chosen) {
        dialog.setDefaultSuffix(chosen == text      ? QStringLiteral("txt")
                                : chosen == capture ? QStringLiteral("pcap")
                                                    : QStringLiteral("csv"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    QString path = dialog.selectedFiles().constFirst();
    // Stored once a file is chosen, before anything is written, so the folder is remembered
    // whatever becomes of the save.
    settings.setValue(QStringLiteral("MainFrame/logFolder"), QFileInfo(path).absolutePath());
    // The chosen filter decides the format, not the name. "report.txt" typed under the CSV filter
    // already has a suffix, so none is added, and it is written as CSV under that name.
    const bool asText = dialog.selectedNameFilter() == text;
    const bool asCapture = dialog.selectedNameFilter() == capture;
    if (QFileInfo(path).suffix().isEmpty()) {  // a platform dialog that ignores the default
        path += asText      ? QStringLiteral(".txt")
                : asCapture ? QStringLiteral(".pcap")
                            : QStringLiteral(".csv");
    }
    if (asCapture) {
        view->SaveCapture(path);
        return;
    }
    view->SaveLog(path, asText ? LogFormat::Text : LogFormat::Csv);
}

// Gives an empty path both when a script may not start and when the user cancels, so callers need
// one test. The key names the setting that holds the start folder; cancelling leaves it unchanged.
QString CMainFrame::AskFile(const QString& title, const QString& filter, const char* key) {
    // Only while a script could start: connected, and no command running.
    if (!view->OnUpdateMemory()) {
        return {};
    }
    QSettings settings(QString::fromLatin1(kSettingsOrganisation),
                       QString::fromLatin1(kSettingsApplication));
    const QString folder = StartFolder(settings.value(QString::fromLatin1(key)).toString());
    const QString path = QFileDialog::getOpenFileName(this, title, folder, filter);
    if (!path.isEmpty()) {
        settings.setValue(QString::fromLatin1(key), QFileInfo(path).absolutePath());
    }
    return path;
}

void CMainFrame::OnRunScript() {
    const QString path =
        AskFile(QStringLiteral("Run Script"),
                QStringLiteral("Scripts (*.txt *.tbs);;All files (*)"), "MainFrame/scriptFolder");
    if (!path.isEmpty()) {
        RunScriptFile(path);
    }
}

void CMainFrame::OnReplayLog() {
    const QString path = AskFile(
        QStringLiteral("Replay Log"),
        QStringLiteral(
            "Transfer logs (*.csv *.txt);;CSV files (*.csv);;Text files (*.txt);;All files (*)"),
        "MainFrame/logFolder");
    if (!path.isEmpty()) {
        ReplayLogFile(path);
    }
}

void CMainFrame::ShowScripts() {
    scriptDock->show();
    // A dock stacked as a tab behind another stays covered after show; raise brings it to the
    // front.
    scriptDock->raise();
}

void CMainFrame::RunScriptFile(const QString& path) {
    // Asked again although AskFile has checked: the file dialog ran its own event loop, and the
    // connection may have changed meanwhile.
    if (!view->OnUpdateMemory()) {
        return;
    }
    // Loading comes before anything is shown or run. The view's CheckScriptCommand is handed in as
    // the judge of commands, and if loading fails the user gets the error, the dock stays as it
    // was and RunScript is not reached.
    Result<std::vector<Command>> script =
        LoadScript(path.toStdString(),
                   [this](const Command& command) { return view->CheckScriptCommand(command); });
    if (!script) {
        view->ToolMessages().ShowMessage(script.Error(), kErrorCaption, MessageIcon::Error,
                                         MessageButtons::Ok);
        return;
    }
    ShowScripts();
    view->RunScript(script.Take(), QFileInfo(path).fileName(), scriptPanel);
}

// A replay is a script of one command, "replay" with the path, so it takes the same route and
// fills the same panel as a script file. The log is not read here; that is left to the command.
void CMainFrame::ReplayLogFile(const QString& path) {
    if (!view->OnUpdateMemory()) {
        return;
    }
    ShowScripts();
    view->RunScript({Command{"replay", path.toStdString()}}, QFileInfo(path).fileName(),
                    scriptPanel);
}

// Never larger than the screen's free area (a large font makes the form taller
// than a small screen): the form scrolls instead, as in a window made small.
void CMainFrame::FitToScreen() {
    const QScreen* shown = screen();
    if (shown == nullptr) {
        return;
    }
    const QRect available = shown->availableGeometry();
    // The frame geometry includes title bar and borders, the plain geometry does not. A frame of
    // 1016 x 739 around 1000 x 700 gives a decoration of 16 x 39.
    QSize decoration = frameGeometry().size() - geometry().size();
    if (decoration.isEmpty() && !isVisible()) {
        // Not framed yet: room for a title bar and borders, as the window
        // manager will add them (the status bar with Cancel must stay on screen).
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        // With a border of 4 and a title bar of 24 pixels this reserves 8 x 32.
        decoration =
            QSize(2 * border,
                  style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 2 * border);
    }
    // resize works on the size without the frame, so the decoration is taken off first: a free
    // area of 1366 x 728 less 8 x 32 leaves 1358 x 696.
    const QSize most = available.size() - decoration;
    // A width that does not hold the form and the map side by side (a large
    // font, a small screen) gets the map below the form; the user may still
    // move it anywhere.
    const int sideBySide = view->TemplateSize().width() + busMapDock->sizeHint().width() +
                           view->verticalScrollBar()->sizeHint().width() + 16;
    // isHidden is true only for a dock that was hidden explicitly, while isVisible would be false
    // for every dock before the window is shown. A map that is floating or docked on another side
    // was placed there on purpose and is left alone.
    if (!busMapDock->isHidden() && !busMapDock->isFloating() &&
        dockWidgetArea(busMapDock) == Qt::RightDockWidgetArea && sideBySide > most.width()) {
        addDockWidget(Qt::BottomDockWidgetArea, busMapDock);
        resize(std::max(width(), view->TemplateSize().width() + 16), height());
    }
    // Each dimension is limited by itself: 1400 x 650 within 1358 x 696 becomes 1358 x 650. This
    // follows the move of the map, which may have widened the window.
    const QSize fitted = size().boundedTo(most);
    if (fitted != size()) {
        resize(fitted);
    }
}

// The order matters: first the window's rectangle, then the dock layout within it, then room for a
// map that is new to the stored layout, and last the limit of the present screen.
void CMainFrame::RestorePlacement() {
    QSettings settings(QString::fromLatin1(kSettingsOrganisation),
                       QString::fromLatin1(kSettingsApplication));
    QRect placed = settings.value(QStringLiteral("MainFrame/rect")).toRect();
    QByteArray state = settings.value(QStringLiteral("MainFrame/state")).toByteArray();
    // A size kept at another font size (another dpi) fits that one: only the
    // place is taken, so that the window never comes up too small for its form.
    const int fontHeight = settings.value(QStringLiteral("MainFrame/fontHeight"), 0).toInt();
    // Zero means no font height was stored, and the rectangle is taken as it is. With 15 stored
    // and 20 now, a rectangle at (100, 80) keeps that corner but gets the window's current size,
    // and the dock layout is dropped.
    if (fontHeight != 0 && fontHeight != fontMetrics().height()) {
        placed = QRect(placed.topLeft(), size());
        state.clear();
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool onScreen = std::any_of(screens.begin(), screens.end(), [&](QScreen* screen) {
        return screen->availableGeometry().intersects(placed);
    });
    // A place on no screen now (a monitor unplugged) keeps the fitted one.
    if (placed.isValid() && onScreen) {
        // Sets the area without the frame, matching the normalGeometry that closeEvent stores, so
        // the window does not creep with each start.
        setGeometry(placed);
    }
    if (!state.isEmpty()) {
        restoreState(state);
    }
    // A place kept before the bus map existed had no room for it: the map
    // gets its own, the form keeps its width.
    if (placed.isValid() && onScreen && !settings.contains(QStringLiteral("MainFrame/busMap")) &&
        !busMapDock->isHidden()) {
        if (QLayout* frameLayout = layout()) {
            // Layouts are normally recalculated later, from the event loop. Without forcing it
            // here, view->width() could still be the width from before the restore.
            frameLayout->activate();
        }
        // If the form needs 640 pixels and got 420 beside the map, the window grows by 220.
        // closeEvent writes the busMap key, so this correction ends with the first regular close.
        const int lack = view->TemplateSize().width() - view->width();
        if (lack > 0) {
            resize(width() + lack, height());
        }
    }
    // Last, because the stored size or the widening above may exceed the screen the window is on
    // now.
    FitToScreen();
}

// Cancel, as button and as Escape, exists only between the busy and the idle signal. The idle
// signal also completes a close that closeEvent had put off.
void CMainFrame::OnBusyChanged(bool busy) {
    cancelButton->setVisible(busy);
    cancelAction->setEnabled(busy);
    if (busy) {
        return;
    }
    statusBar()->showMessage(IdleText());
    if (closeWhenIdle) {
        // Cleared before close, which runs closeEvent at once: if a command is running again by
        // then, closeEvent sets the flag anew and that must not be overwritten.
        closeWhenIdle = false;
        close();
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // While a command runs the adapter is its own: cancel it, keep the window
    // (and its event loop) until it has ended, and close then.
    if (view->IsBusy()) {
        view->CancelForClose();
        closeWhenIdle = true;
        event->ignore();
        return;
    }
    QSettings settings(QString::fromLatin1(kSettingsOrganisation),
                       QString::fromLatin1(kSettingsApplication));
    // For a maximized window this is the rectangle it returns to, not the screen-filling one, so
    // the next start gets a usable size.
    settings.setValue(QStringLiteral("MainFrame/rect"), normalGeometry());
    settings.setValue(QStringLiteral("MainFrame/fontHeight"), fontMetrics().height());
    settings.setValue(QStringLiteral("MainFrame/state"), saveState());
    // Only the presence of this key counts: it tells RestorePlacement that the stored rectangle
    // already allowed for the bus map.
    settings.setValue(QStringLiteral("MainFrame/busMap"), true);
    FrameClosingEvent closing(kCloseRequest, 0);
    // sendEvent returns after the view has handled the event, so the event can live on the stack
    // and the view has had its turn before the window accepts the close.
    QCoreApplication::sendEvent(view, &closing);
    event->accept();
}

// ToolMayOpen is asked when the action fires, as the menu state alone may be out of date. The
// slave's text is taken once, at opening, and the modal dialog keeps the user from choosing
// another slave in the window behind it.
void CMainFrame::OnMemory() {
    if (!view->ToolMayOpen()) {
        return;
    }
    CMemoryDlg dialog(*view, QString::fromStdString(view->SelectedSlaveText()), this);
    dialog.exec();
}

void CMainFrame::OnRegisters() {
    if (!view->ToolMayOpen()) {
        return;
    }
    CRegisterDlg dialog(*view, QString::fromStdString(view->SelectedSlaveText()), this);
    // Has to come before exec, which returns only when the dialog has been closed.
    dialog.ReadAll();
    dialog.exec();
}
