/*
 * Runs a command line through parsing, script opening, library choice and the session, and returns
 * the exit status with the captured text. A bad argument or script ends the run early with
 * kExitUsage and its message in err, before capturing starts.
 */
#pragma once

// talbus-cli's arguments run in this process, on whatever kernel stand-in a
// test installed, with standard output and error captured.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/Session.h"
#include "launch/LibraryChoice.h"
#include "script/ScriptReader.h"

struct SessionRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline SessionRun RunSession(const std::vector<std::string>& args) {
    Options options;
    if (const std::optional<std::string> error = ParseArguments(args, options)) {
        return {kExitUsage, "", *error};
    }
    std::unique_ptr<ScriptReader> script;
    if (options.script) {
        Result<std::unique_ptr<ScriptReader>> opened = ScriptReader::Open(*options.script);
        if (!opened) {
            return {kExitUsage, "", opened.Error()};
        }
        script = opened.Take();
    }
    const LibraryChoice choice = ChooseLibrary(options.library);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Stays false, so nothing here asks the session to stop.
    const std::atomic<bool> stop{false};
    SessionRun run;
    {
        // The inner scope destroys the session before the captured text is fetched, so output from
        // its destructor is included.
        Session session(options, choice.library.Functions(), stop);
        session.naming = choice.naming;
        // Null when no script was given in the options.
        run.status = session.Run(script.get());
    }
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    return run;
}
