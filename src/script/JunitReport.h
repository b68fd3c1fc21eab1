#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "device/Result.h"
#include "script/ScriptEngine.h"

class OutputFile;

// A JUnit XML report of a script's checks: one test case a check. The cases
// wait in an unnamed temporary file, not in memory, so a long script's
// report costs no memory as it grows.
class JunitReport {
public:
    // `classname`: the script's name as the user gave it.
    explicit JunitReport(std::string classname = "talbus-cli");
    ~JunitReport();
    JunitReport(const JunitReport&) = delete;
    JunitReport& operator=(const JunitReport&) = delete;

    void Add(const CheckResult& check);
    // What went wrong beside the checks (a message shown, no adapter): one
    // more test case, in error. "" for nothing.
    void SetError(const std::string& text) { error = text; }

    // The whole report into `file`, the suite named `suite`. A failure of
    // the file itself is Commit's to name; this names what else was lost.
    Result<void> WriteTo(OutputFile& file, const std::string& suite);

private:
    std::FILE* spill;  // the cases written so far; null: they stay in `held`
    std::string held;
    bool lost = false;  // a case could not be written to `spill`
    long tests = 0;
    long failures = 0;
    std::string error;
    std::string classname;
    std::time_t started;  // the suite's timestamp
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last;  // when the last case was added
};

// Text for XML: markup characters escaped, control characters and broken
// UTF-8 replaced by U+FFFD.
std::string XmlText(const std::string& text);
