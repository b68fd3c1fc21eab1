#pragma once

#include <QMainWindow>

#include "app/Settings.h"
#include "device/DeviceLibrary.h"

class BusMapView;
class ScriptPanel;
class CTalbusDoc;
class QDockWidget;
class CTalbusView;
class QAction;
class QLabel;
class QPushButton;
class QTimer;
class QToolBar;

// The main window: menu, toolbar with Connect and Disconnect, status bar, and
// the form view as its client.
class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    CMainFrame(const CTalbusDoc& document, const QvxFunctions& library);

    CTalbusView* View() const { return view; }
    QAction* ConnectAction() const { return connectAction; }
    QAction* MenuConnectAction() const { return menuConnectAction; }
    QAction* MenuDisconnectAction() const { return menuDisconnectAction; }
    QAction* AboutAction() const { return aboutAction; }
    QAction* MemoryAction() const { return memoryAction; }
    QAction* RegistersAction() const { return registersAction; }
    QAction* SendAction() const { return sendAction; }
    QAction* ReadAction() const { return readAction; }
    BusMapView* BusMap() const { return busMap; }
    QDockWidget* BusMapDock() const { return busMapDock; }
    QLabel* SourceStatus() const { return sourceLabel; }
    // What the last command did, as it was announced.
    QLabel* ResultStatus() const { return resultLabel; }
    QAction* DisconnectAction() const { return disconnectAction; }
    QAction* ExitAction() const { return exitAction; }
    QAction* SaveLogAction() const { return saveLogAction; }
    QAction* CancelAction() const { return cancelAction; }
    QPushButton* CancelButton() const { return cancelButton; }
    QToolBar* ToolBar() const { return toolBar; }
    QAction* RunScriptAction() const { return runScriptAction; }
    QAction* ReplayLogAction() const { return replayLogAction; }
    ScriptPanel* Scripts() const { return scriptPanel; }
    QDockWidget* ScriptDock() const { return scriptDock; }

    // The status bar's idle text.
    static QString IdleText() { return QStringLiteral("Bereit"); }

    // The place, size and toolbar placement of the last run, unless that
    // place is on no screen now. After the form's first fit.
    void RestorePlacement();
    void FitToScreen();

    // Asks for a file and saves the log there (CSV or text by the file type).
    void OnSaveLogAs();
    // File > Run Script... and Tools > Replay Log...: ask for the file, then
    // run it. The script is read and checked whole first; an error is one
    // message box and nothing runs.
    void OnRunScript();
    void OnReplayLog();
    // Tools > Memory... and Registers...: the tool for the selected slave,
    // run through the view as its host.
    void OnMemory();
    void OnRegisters();
    void RunScriptFile(const QString& path);
    void ReplayLogFile(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateToolBar();
    void CreateMenus();
    // The status bar's "Source: ..." after a change of source.
    void ShowSource();
    void Announce(const QString& text);
    void CreateStatusBar();
    void UpdateCommands();
    void UpdateKeyIndicators();
    void OnBusyChanged(bool busy);
    // Asks for a file to open, in the folder remembered under `key`.
    QString AskFile(const QString& title, const QString& filter, const char* key);
    void ShowScripts();

    CTalbusView* view;
    QToolBar* toolBar = nullptr;
    QAction* connectAction = nullptr;
    QAction* disconnectAction = nullptr;
    QAction* menuConnectAction = nullptr;
    QAction* menuDisconnectAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* memoryAction = nullptr;
    QAction* registersAction = nullptr;
    QAction* sendAction = nullptr;
    QAction* readAction = nullptr;
    BusMapView* busMap = nullptr;
    QDockWidget* busMapDock = nullptr;
    QAction* runScriptAction = nullptr;
    QAction* replayLogAction = nullptr;
    ScriptPanel* scriptPanel = nullptr;
    QDockWidget* scriptDock = nullptr;
    QLabel* sourceLabel = nullptr;
    QLabel* resultLabel = nullptr;
    QAction* exitAction = nullptr;
    QAction* saveLogAction = nullptr;
    QAction* cancelAction = nullptr;
    QPushButton* cancelButton = nullptr;
    bool closeWhenIdle = false;  // a close came while a command ran
    QLabel* capsIndicator = nullptr;
    QLabel* numIndicator = nullptr;
    QLabel* scrollIndicator = nullptr;
    QTimer* keyStateTimer = nullptr;
};
