// talbus-cli: one connection to an adapter, run the way the window runs it.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/ScriptReader.h"
#include "cli/Session.h"
#include "cli/Signals.h"

int main(int argc, char** argv) {
    Options options;
    if (const auto error = ParseArguments({argv + 1, argv + argc}, options)) {
        Err("talbus-cli: " + *error);
        Err("Try 'talbus-cli --help'.");
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(Usage().c_str(), stdout);
        return kExitOk;
    }
    std::unique_ptr<ScriptReader> script;
    if (options.script) {
        std::string error;
        script = ScriptReader::Open(*options.script, error);
        if (script == nullptr) {
            Err("talbus-cli: " + error);
            return kExitUsage;
        }
    }
    LibraryChoice choice = ChooseLibrary(options.library);
    if (!choice.error.empty()) {
        Err("talbus-cli: " + choice.error);
        return kExitUsage;
    }
    if (!choice.notice.empty()) {
        Err("talbus-cli: " + choice.notice);
    }
    static std::atomic<bool> stop{false};
    CatchStopSignals(stop);
    Session session(options, choice.library.Functions(), stop);
    const int status = session.Run(script.get());
    // A signal outranks what the session says: 128 + its number.
    return CaughtStopSignal() != 0 ? 128 + CaughtStopSignal() : status;
}
