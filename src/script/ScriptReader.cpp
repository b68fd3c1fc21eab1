#include "script/ScriptReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/ShownText.h"

ScriptReader::~ScriptReader() {
    if (fd > STDIN_FILENO) {
        ::close(fd);
    }
}

std::unique_ptr<ScriptReader> ScriptReader::Open(const std::string& path, std::string& error) {
    if (path == "-") {
        return std::make_unique<ScriptReader>(STDIN_FILENO);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open script '" + ShownName(path) + "': " + std::strerror(errno);
        return nullptr;
    }
    auto reader = std::make_unique<ScriptReader>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        error = "cannot read script '" + ShownName(path) + "': it is a folder";
        return nullptr;
    }
    return reader;
}

ScriptReader::Result ScriptReader::Next(std::string& line) {
    line.clear();
    for (;;) {
        if (pos == filled) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                readError = std::strerror(errno);
                return Result::Failed;
            }
            if (n == 0) {
                return line.empty() ? Result::End : Result::Line;
            }
            pos = 0;
            filled = static_cast<size_t>(n);
        }
        const char c = buffer[pos++];
        if (c == '\n') {
            return Result::Line;
        }
        if (line.size() == kMaxScriptLine) {
            return Result::TooLong;
        }
        line += c;
    }
}
