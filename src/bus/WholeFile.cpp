/*
 * Reads a file or standard input into one string, with a limit on its size. The descriptor is
 * owned by a small guard, so each return closes it. Failures come back as text that starts with
 * the same shown name, built once at the start.
 */
#include "bus/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/ShownText.h"

namespace {

// A descriptor closed by its owner, whichever way the reading ends.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd(fd) {}
    ~OwnedFd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int Get() const { return fd; }

private:
    int fd;
};

}  // namespace

std::string ShownFile(const std::string& path) {
    return path == "-" ? "standard input: " : "'" + ShownName(path) + "': ";
}

Result<std::string> ReadWholeFile(const std::string& path, const std::string& noun,
                                  int64_t maxBytes, const std::string& tooLarge) {
    using Failed = Result<std::string>;
    // Built before the open, so that forming the name cannot change errno before it is reported.
    const std::string shown = ShownFile(path);
    // Standard input is duplicated because the guard closes what it holds; the process keeps its
    // own descriptor 0.
    const OwnedFd fd(path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        return Failed::Failure("cannot read " + noun + " " + shown + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return Failed::Failure("cannot read " + noun + " " + shown + "it is a folder");
    }
    // Refuses a large regular file before reading any of it; a size equal to the limit is
    // accepted.
    if (S_ISREG(info.st_mode) && info.st_size > maxBytes) {
        return Failed::Failure(noun + " " + shown + tooLarge);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so it is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Failed::Failure("cannot read " + noun + " " + shown + std::strerror(errno));
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer, static_cast<size_t>(got));
        // Checked after each block as well, since a pipe has no size to ask for and a file may
        // grow while it is read.
        if (content.size() > static_cast<size_t>(maxBytes)) {
            return Failed::Failure(noun + " " + shown + tooLarge);
        }
    }
}
