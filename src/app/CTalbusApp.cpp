#include "app/CTalbusApp.h"

#include <QIcon>
#include <QMessageBox>
#include <cstdio>

#include "Version.h"
#include "app/CMainFrame.h"
#include "app/CTalbusDoc.h"
#include "ui/CTalbusView.h"

namespace {
// Big enough that the view's first update shrinks the frame to the form.
constexpr QSize kInitialFrameSize(1600, 1200);
}  // namespace

CTalbusApp::CTalbusApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(
        QStringLiteral("Vom lokalen Anwendungs-Assistenten generierte Anwendungen"));
    setApplicationName(QStringLiteral("Talbus"));
    setApplicationVersion(QString::fromLatin1(kVersionText));
    setDesktopFileName(QStringLiteral("Talbus"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/talbus.svg")));
}

CTalbusApp::~CTalbusApp() = default;

bool CTalbusApp::InitInstance(const LibraryOptions& options) {
    LibraryChoice choice = ChooseLibrary(options);
    if (!choice.error.empty()) {
        std::fprintf(stderr, "talbus: %s\n", choice.error.c_str());
        QMessageBox::critical(nullptr, QStringLiteral("Error"),
                              QString::fromStdString(choice.error));
        if (choice.fatalBench) {
            return false;  // nothing starts half-configured
        }
    }
    if (!choice.notice.empty()) {
        QMessageBox::warning(nullptr, QStringLiteral("Talbus"),
                             QString::fromStdString(choice.notice));
    }
    library = std::move(choice.library);

    document = std::make_unique<CTalbusDoc>();
    if (!document->OnNewDocument()) {
        return false;
    }
    frame = std::make_unique<CMainFrame>(*document, library.Functions());
    frame->resize(kInitialFrameSize);
    frame->View()->OnInitialUpdate();
    frame->show();
    return true;
}

int CTalbusApp::ExitInstance(int code) {
    frame.reset();
    document.reset();
    return code;
}
