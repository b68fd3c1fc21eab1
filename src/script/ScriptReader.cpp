/*
 * Cuts a descriptor's bytes into lines. Open yields a reader for the descriptor, and Next copies
 * bytes from a buffer it refills with read, keeping what follows a line feed for the next call.
 */
#include "script/ScriptReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/ShownText.h"

ScriptReader::~ScriptReader() {
    // Standard input was not opened here and stays open.
    if (fd > STDIN_FILENO) {
        ::close(fd);
    }
}

Result<std::unique_ptr<ScriptReader>> ScriptReader::Open(const std::string& path) {
    using Failed = Result<std::unique_ptr<ScriptReader>>;
    if (path == "-") {
        return std::make_unique<ScriptReader>(STDIN_FILENO);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Failed::Failure("cannot open script '" + ShownName(path) +
                               "': " + std::strerror(errno));
    }
    auto reader = std::make_unique<ScriptReader>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        return Failed::Failure("cannot read script '" + ShownName(path) + "': it is a folder");
    }
    return reader;
}

ScriptReader::Read ScriptReader::Next(std::string& line) {
    line.clear();
    for (;;) {
        if (pos == filled) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                readError = std::strerror(errno);
                return Read::Failed;
            }
            if (n == 0) {
                // A last line without a line feed still counts as a line; the call after it reads
                // again and reports the end.
                return line.empty() ? Read::End : Read::Line;
            }
            pos = 0;
            filled = static_cast<size_t>(n);
        }
        const char c = buffer[pos++];
        if (c == '\n') {
            return Read::Line;
        }
        // Tested after the line feed, so a line of exactly kMaxScriptLine bytes passes. The rest
        // of a longer line stays unread, and another call would return it as a line.
        if (line.size() == kMaxScriptLine) {
            return Read::TooLong;
        }
        line += c;
    }
}
