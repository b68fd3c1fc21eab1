// talbus: the desktop program.
#include <cstdio>
#include <string>
#include <vector>

#include "Version.h"
#include "app/CTalbusApp.h"

namespace {

constexpr int kExitUsage = 2;

std::string Usage() {
    return std::string("Usage: talbus ") + LibraryOptionsUsage() +
           " [--version]\n"
           "\n"
           "Opens the Talbus window: talk to devices on an I2C bus through Quorvex\n"
           "adapters or the kernel's I2C buses. Qt's own options (-platform ...) are\n"
           "accepted too.\n"
           "\n"
           "Without a library option the window uses the source of adapters confirmed\n"
           "last in its device dialog; else the Quorvex library, the Linux I2C buses or\n"
           "the simulated bench, the first that can be used.\n"
           "\n"
           "Options:\n" +
           LibraryOptionsHelp() +
           "  --version        print the version\n"
           "  --help           show this help\n";
}

int Refuse(const std::string& error) {
    std::fprintf(stderr, "talbus: %s\n", error.c_str());
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    LibraryOptions options;
    std::vector<char*> qtArgs = {argv[0]};
    for (size_t i = 1; i < args.size(); ++i) {
        // Help and version answer as soon as the loop reaches them, before the application object
        // exists, so they need no display. A bad library option ahead of them is refused first.
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        }
        if (args[i] == "--version") {
            std::printf("Talbus %s\n", kVersionText);
            return 0;
        }
        std::string error;
        if (!TakeLibraryOption(args, i, options, error)) {
            qtArgs.push_back(argv[i]);  // Qt's own options, such as -platform
        } else if (!error.empty()) {
            return Refuse(error);
        }
    }
    if (const std::string error = LibraryOptionsError(options); !error.empty()) {
        return Refuse(error);
    }
    // QApplication keeps a reference to the count and uses the array for its whole life, so both
    // must outlive app; the closing null is not counted.
    int qtArgc = static_cast<int>(qtArgs.size());
    qtArgs.push_back(nullptr);
    CTalbusApp app(qtArgc, qtArgs.data());
    // Qt has taken out the options it knows by now. Whatever is left besides the program name was
    // known neither to the library options nor to Qt.
    if (app.arguments().size() > 1) {
        std::fprintf(stderr, "talbus: unknown option %s\n%s",
                     app.arguments().at(1).toLocal8Bit().constData(), Usage().c_str());
        return kExitUsage;
    }
    if (!app.InitInstance(options)) {
        return app.ExitInstance(kExitUsage);
    }
    // ExitInstance destroys the frame and then the document while app still exists, as widgets
    // must be gone before the application object; the exit code passes through unchanged.
    return app.ExitInstance(app.exec());
}
