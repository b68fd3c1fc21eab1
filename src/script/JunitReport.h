#pragma once

#include <cstdio>
#include <string>

#include "device/Result.h"
#include "script/ScriptEngine.h"

class OutputFile;

// A JUnit XML report of a script's checks: one test case a check. The cases
// wait in an unnamed temporary file, not in memory, so a long script's
// report costs no memory as it grows.
class JunitReport {
public:
    JunitReport();
    ~JunitReport();
    JunitReport(const JunitReport&) = delete;
    JunitReport& operator=(const JunitReport&) = delete;

    void Add(const CheckResult& check);
    // What went wrong beside the checks (a message shown, no adapter): one
    // more test case, in error. "" for nothing.
    void SetError(const std::string& text) { error = text; }

    // The whole report into `file`, the suite named `suite`; false when any
    // of it could not be written.
    bool WriteTo(OutputFile& file, const std::string& suite);

private:
    std::FILE* spill;  // the cases written so far; null: they stay in `held`
    std::string held;
    bool lost = false;  // a case could not be written to `spill`
    long tests = 0;
    long failures = 0;
    std::string error;
};

// Text for XML: markup characters escaped, control characters and broken
// UTF-8 replaced by U+FFFD.
std::string XmlText(const std::string& text);
