#pragma once

#include <QApplication>
#include <memory>

#include "launch/LibraryChoice.h"

class CMainFrame;
class CTalbusDoc;

// The application object: settings names, the document and the main frame.
class CTalbusApp : public QApplication {
    Q_OBJECT

public:
    CTalbusApp(int& argc, char** argv);
    ~CTalbusApp() override;

    // Binds the device library, creates document, frame and view, and shows the
    // main window. False when the program cannot start.
    bool InitInstance(const LibraryOptions& options);
    int ExitInstance(int code);

    // SIGINT and SIGTERM close the main window the way its close control
    // does: a running command is cancelled and the adapter released first.
    void CloseOnStopSignals();
    void CloseWhenUnblocked();

    CMainFrame* MainFrame() const { return frame.get(); }

private:
    std::unique_ptr<CTalbusDoc> document;
    std::unique_ptr<CMainFrame> frame;
};
