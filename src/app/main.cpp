// talbus: the desktop program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/CTalbusApp.h"

namespace {

constexpr const char* kUsage =
    "Usage: talbus [--sim | --bench FILE | --qvxlink PATH]\n"
    "\n"
    "  --sim            use the built-in simulated bench\n"
    "  --bench FILE     use the simulated bench described in FILE (JSON)\n"
    "  --qvxlink PATH   load the device library at PATH\n"
    "                   (default: $TALBUS_QVXLINK, else libqvxlink.so from the system)\n";

}  // namespace

int main(int argc, char** argv) {
    LibraryOptions options;
    int choices = 0;
    std::vector<char*> qtArgs = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--sim") {
            options.sim = true;
            ++choices;
        } else if (arg == "--bench" || arg == "--qvxlink") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "talbus: %s needs a file name\n", arg.c_str());
                return 2;
            }
            (arg == "--bench" ? options.benchFile : options.qvxlinkPath) = argv[++i];
            ++choices;
        } else {
            qtArgs.push_back(argv[i]);  // Qt's own options, such as -platform
        }
    }
    if (choices > 1) {
        std::fputs("talbus: --sim, --bench and --qvxlink exclude each other\n", stderr);
        return 2;
    }
    int qtArgc = static_cast<int>(qtArgs.size());
    qtArgs.push_back(nullptr);
    CTalbusApp app(qtArgc, qtArgs.data());
    if (app.arguments().size() > 1) {
        std::fprintf(stderr, "talbus: unknown option %s\n%s",
                     app.arguments().at(1).toLocal8Bit().constData(), kUsage);
        return 2;
    }
    if (!app.InitInstance(options)) {
        return app.ExitInstance(2);
    }
    return app.ExitInstance(app.exec());
}
