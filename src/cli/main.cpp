// talbus-cli: one connection to an adapter, run the way the window runs it.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Version.h"
#include "bus/LogExport.h"
#include "cli/AtomicFile.h"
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
    if (options.version) {
        std::printf("Talbus %s\n", kVersionText);
        return kExitOk;
    }
    // A log that cannot be written is found before the bus is touched.
    std::unique_ptr<AtomicFile> log;
    if (options.log) {
        std::string error;
        log = AtomicFile::Open(*options.log, error);
        if (log == nullptr) {
            Err("talbus-cli: cannot write log '" + *options.log + "': " + error);
            return kExitUsage;
        }
        log->Write(LogHeaderLine(LogFormat::Csv));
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
    Session session(options, choice.library.Functions(), stop, log.get());
    int status = session.Run(script.get());
    if (log != nullptr) {
        std::string error;
        if (!log->Commit(error)) {
            Err("talbus-cli: cannot write log '" + *options.log + "': " + error);
            status = kExitUsage;
        }
    }
    // A signal outranks the rest: 128 + its number.
    return CaughtStopSignal() != 0 ? 128 + CaughtStopSignal() : status;
}
