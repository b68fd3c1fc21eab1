#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "device/Result.h"

// A script line longer than this is refused rather than held in memory.
constexpr size_t kMaxScriptLine = 1u << 20;

// The script's lines, read straight from its file descriptor so that a read
// error is seen as one, never taken for the end of the script.
class ScriptReader {
public:
    enum class Read { Line, End, TooLong, Failed };

    explicit ScriptReader(int fd) : fd(fd) {}
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;
    ~ScriptReader();

    // Opens a script file, "-" standard input; a folder or a file that cannot
    // be opened gives the reason instead.
    static Result<std::unique_ptr<ScriptReader>> Open(const std::string& path);

    // The next line without its line feed, of at most kMaxScriptLine bytes.
    Read Next(std::string& line);

    const std::string& ReadError() const { return readError; }

private:
    int fd;
    char buffer[65536];
    size_t pos = 0;
    size_t filled = 0;
    std::string readError;
};
