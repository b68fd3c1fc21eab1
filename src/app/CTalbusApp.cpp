#include "app/CTalbusApp.h"

#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

#include "Version.h"
#include "app/CMainFrame.h"
#include "app/CTalbusDoc.h"
#include "app/Settings.h"
#include "app/SourceSettings.h"
#include "ui/CTalbusView.h"

namespace {
// Big enough that the view's first update shrinks the frame to the form.
constexpr QSize kInitialFrameSize(1600, 1200);

// A signal handler may only write; the event loop reads and closes.
int signalSockets[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    const ssize_t written = ::write(signalSockets[1], &byte, 1);
    (void)written;
}
}  // namespace

CTalbusApp::CTalbusApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
    setApplicationName(QString::fromLatin1(kSettingsApplication));
    setApplicationVersion(QString::fromLatin1(kVersionText));
    setDesktopFileName(QStringLiteral("Talbus"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/talbus.svg")));
}

CTalbusApp::~CTalbusApp() = default;

bool CTalbusApp::InitInstance(const LibraryOptions& options) {
    MoveOldSettings();
    // An option names the source for this run; without one (the desktop
    // menu) the window finds one on its own and shows no box. Why a source
    // will list nothing is said in the device dialog.
    const bool fromCommandLine = options.given > 0;
    std::optional<Source> remembered;
    if (!fromCommandLine) {
        remembered = RememberedSource();
    }
    LibraryChoice choice = fromCommandLine ? ChooseLibrary(options)
                                           : ChooseStartSource(remembered ? &*remembered : nullptr);
    if (!choice.error.empty()) {
        std::fprintf(stderr, "talbus: %s\n", choice.error.c_str());
        QMessageBox::critical(nullptr, QStringLiteral("Error"),
                              QString::fromStdString(choice.error));
        if (choice.fatalBench) {
            return false;  // nothing starts half-configured
        }
    }

    document = std::make_unique<CTalbusDoc>();
    if (!document->OnNewDocument()) {
        return false;
    }
    frame = std::make_unique<CMainFrame>(*document, choice.library.Functions());
    AdapterSource& sources = frame->View()->Sources();
    for (const Backend& backend : Backends()) {
        if (backend.file != SourceFile::None) {
            sources.SetPickedFile(backend.kind, RememberedFile(backend.kind));
        }
    }
    sources.Use(std::move(choice), fromCommandLine);
    frame->resize(kInitialFrameSize);
    frame->View()->OnInitialUpdate();
    frame->RestorePlacement();
    frame->show();
    CloseOnStopSignals();
    return true;
}

void CTalbusApp::CloseOnStopSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        const ssize_t got = ::read(signalSockets[0], &byte, 1);
        (void)got;
        if (frame == nullptr) {
            quit();
            return;
        }
        frame->View()->CancelForClose();
        CloseWhenUnblocked();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// Nothing may wait for a user who is gone: the open dialogs and boxes (a
// command's box, the device dialog and its question) are closed, and the frame
// once their loops have unwound and no other has opened.
void CTalbusApp::CloseWhenUnblocked() {
    bool closedOne = false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible()) {
            dialog->done(QDialog::Rejected);
            closedOne = true;
        }
    }
    if (closedOne) {
        QTimer::singleShot(0, this, &CTalbusApp::CloseWhenUnblocked);
        return;
    }
    frame->close();
}

int CTalbusApp::ExitInstance(int code) {
    frame.reset();
    document.reset();
    return code;
}
