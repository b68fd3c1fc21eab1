// talbus-cli: one connection to an adapter, run the way the window runs it.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Version.h"
#include "bus/Capture.h"
#include "bus/LogExport.h"
#include "bus/OutputFile.h"
#include "cli/Options.h"
#include "cli/Session.h"
#include "cli/Signals.h"
#include "script/JunitReport.h"
#include "script/ScriptReader.h"
#include "text/ShownText.h"
#include "usb/UsbLibrary.h"

namespace {
constexpr int kExitPipeClosed = 141;  // what a shell shows for a reader gone early

// An output the user named, opened at once (its temporary file removed even
// on an abrupt exit); null, the reason said, when it cannot be written.
std::unique_ptr<OutputFile> OpenOutput(const std::string& path,
                                       const std::vector<std::string>& guards, const char* noun) {
    Result<std::unique_ptr<OutputFile>> opened = OutputFile::Open(path, guards);
    if (!opened) {
        Err(std::string("talbus-cli: cannot write ") + noun + " '" + ShownName(path) +
            "': " + opened.Error());
        return nullptr;
    }
    std::unique_ptr<OutputFile> file = opened.Take();
    RemoveOnAbruptExit(file->Temporary().c_str());
    return file;
}
void CommitIfUsed(std::unique_ptr<OutputFile>& file, bool used, const char* noun,
                  const std::optional<std::string>& path, int& status) {
    if (file == nullptr) {
        return;
    }
    EndTemporary(file->Temporary(), [&] {
        if (used) {
            if (const Result<void> written = file->Commit(); !written) {
                Err(std::string("talbus-cli: cannot write ") + noun + " '" +
                    ShownName(path.value_or("")) + "': " + written.Error());
                status = kExitUsage;
            }
        }
        file.reset();
    });
}

// Whether two paths name one file, whether or not it exists yet.
bool SamePath(const std::string& a, const std::string& b) {
    const auto resolved = [](const std::string& path) {
        std::error_code failed;
        const std::filesystem::path absolute =
            std::filesystem::absolute(path, failed).lexically_normal();
        const std::filesystem::path full = std::filesystem::weakly_canonical(absolute, failed);
        return failed ? absolute : full;
    };
    return resolved(a) == resolved(b);
}
}  // namespace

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
    if (options.usbProbe) {
        std::fputs(usb::ProbeListing().c_str(), stdout);
        return kExitOk;
    }
    // Before any file is made, so that a signal never leaves one behind.
    static std::atomic<bool> stop{false};
    CatchStopSignals(stop);
    WatchOutput(stop);
    // A log or report that cannot be written is found before anything is read
    // or the bus is touched; the report is never the log.
    std::unique_ptr<OutputFile> log;
    if (options.log && !(log = OpenOutput(*options.log, OutputGuards(options), "log"))) {
        return kExitUsage;
    }
    if (log != nullptr) {
        log->Write(LogHeaderLine(LogFormat::Csv));
    }
    std::unique_ptr<OutputFile> junitFile;
    std::unique_ptr<JunitReport> junit;
    if (options.junit && options.log && SamePath(*options.junit, *options.log)) {
        Err("talbus-cli: --log and --junit name one file; name two");
        return kExitUsage;
    }
    if (options.junit) {
        std::vector<std::string> guards = OutputGuards(options);
        if (options.log) {
            guards.push_back(*options.log);
        }
        if (!(junitFile = OpenOutput(*options.junit, guards, "JUnit report"))) {
            return kExitUsage;
        }
        junit = std::make_unique<JunitReport>(!options.script          ? "talbus-cli"
                                              : *options.script == "-" ? "standard input"
                                                                       : *options.script);
    }
    // The capture likewise: never the log, the report or an input.
    std::unique_ptr<OutputFile> capture;
    if (options.pcap) {
        for (const auto& [option, other] :
             {std::pair{"--log", options.log}, std::pair{"--junit", options.junit}}) {
            if (other && SamePath(*options.pcap, *other)) {
                Err(std::string("talbus-cli: ") + option + " and --pcap name one file; name two");
                return kExitUsage;
            }
        }
        std::vector<std::string> guards = OutputGuards(options);
        for (const std::optional<std::string>& other : {options.log, options.junit}) {
            if (other) {
                guards.push_back(*other);
            }
        }
        if (!(capture = OpenOutput(*options.pcap, guards, "capture"))) {
            return kExitUsage;
        }
        capture->Write(CaptureHeader());
    }
    std::unique_ptr<ScriptReader> script;
    if (options.script) {
        Result<std::unique_ptr<ScriptReader>> opened = ScriptReader::Open(*options.script);
        if (!opened) {
            Err("talbus-cli: " + opened.Error());
            return kExitUsage;
        }
        script = opened.Take();
    }
    LibraryChoice choice = ChooseLibrary(options.library);
    if (!choice.error.empty()) {
        Err("talbus-cli: " + choice.error);
        return kExitUsage;
    }
    if (!choice.notice.empty()) {
        Err("talbus-cli: " + choice.notice);
    }
    if (options.speedGiven && options.library.i2cDev) {
        Err("talbus-cli: --speed: the kernel sets the speed of its I2C buses; the speed "
            "chosen is kept but does not change it");
    }
    Session session(options, choice.library.Functions(), stop, log.get(), junit.get());
    session.naming = choice.naming;
    session.CaptureTo(capture.get());
    int status = session.Run(script.get());
    // A run that never reached the bus leaves an existing log or capture as
    // it was; else each is put in place whole.
    CommitIfUsed(capture, session.BusUsed(), "capture", options.pcap, status);
    CommitIfUsed(log, session.BusUsed(), "log", options.log, status);
    // The report is written whatever happened, so that a CI server never
    // reads an old one; what went wrong beside the checks is one case in error.
    if (junitFile != nullptr && session.OutputRefused()) {
        EndTemporary(junitFile->Temporary(), [&] { junitFile.reset(); });
    } else if (junitFile != nullptr) {
        if (status == kExitUsage) {
            junit->SetError("usage error: see the session's standard error");
        } else if (!session.BusUsed()) {
            junit->SetError("no adapter connected: see the session's standard error");
        } else if (CaughtStopSignal() != 0) {
            junit->SetError("stopped by signal " + std::to_string(CaughtStopSignal()));
        } else if (const std::string shown = session.ShownMessages(); !shown.empty()) {
            junit->SetError(shown);
        }
        EndTemporary(junitFile->Temporary(), [&] {
            const Result<void> written = junit->WriteTo(
                *junitFile, options.script ? ShownName(*options.script) : "talbus-cli");
            const Result<void> committed = written ? junitFile->Commit() : written;
            if (!committed) {
                Err("talbus-cli: cannot write JUnit report '" + ShownName(*options.junit) +
                    "': " + committed.Error());
                status = kExitUsage;
            }
            junitFile.reset();
        });
    }
    // A signal outranks the rest: 128 + its number.
    if (CaughtStopSignal() != 0) {
        return 128 + CaughtStopSignal();
    }
    if (const int failure = OutputFailure()) {
        if (failure == EPIPE) {
            return kExitPipeClosed;
        }
        Err(std::string("talbus-cli: cannot write to standard output: ") + std::strerror(failure));
        return kExitUsage;
    }
    return status;
}
