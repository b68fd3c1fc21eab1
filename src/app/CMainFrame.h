#pragma once

#include <QMainWindow>

#include "device/DeviceLibrary.h"

class CTalbusDoc;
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
    QAction* DisconnectAction() const { return disconnectAction; }
    QAction* ExitAction() const { return exitAction; }
    QAction* CancelAction() const { return cancelAction; }
    QPushButton* CancelButton() const { return cancelButton; }
    QToolBar* ToolBar() const { return toolBar; }

    // The status bar's idle text.
    static QString IdleText() { return QStringLiteral("Bereit"); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateToolBar();
    void CreateStatusBar();
    void UpdateCommands();
    void UpdateKeyIndicators();
    void OnBusyChanged(bool busy);

    CTalbusView* view;
    QToolBar* toolBar = nullptr;
    QAction* connectAction = nullptr;
    QAction* disconnectAction = nullptr;
    QAction* exitAction = nullptr;
    QAction* cancelAction = nullptr;
    QPushButton* cancelButton = nullptr;
    bool closeWhenIdle = false;  // a close came while a command ran
    QLabel* capsIndicator = nullptr;
    QLabel* numIndicator = nullptr;
    QLabel* scrollIndicator = nullptr;
    QTimer* keyStateTimer = nullptr;
};
