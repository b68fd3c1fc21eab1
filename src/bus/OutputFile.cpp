#include "bus/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/ShownText.h"

namespace {

constexpr size_t kBlock = 1 << 16;
constexpr int kMaxLinks = 40;       // as the kernel's own limit
constexpr unsigned kI2cMajor = 89;  // the kernel's i2c-dev character devices

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with its links followed, a link to a file not yet made included.
bool FollowLinks(std::string path, std::string& out, int& error) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            out = path;
            return true;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) {
            error = errno;
            return false;
        }
        link.resize(static_cast<size_t>(n));
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
    error = ELOOP;
    return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<std::unique_ptr<OutputFile>> OutputFile::Open(const std::string& path,
                                                     const std::vector<std::string>& inputs) {
    using Failed = Result<std::unique_ptr<OutputFile>>;
    std::string target = path;
    int failure = 0;
    // A node the kernel reaches through its own links (/dev/stdout to a pipe:
    // /proc/self/fd/1 names "pipe:[…]", which no path follows) is taken as the
    // kernel finds it; a regular file's links are followed to replace it.
    struct stat reached {};
    const bool node = ::stat(path.c_str(), &reached) == 0 && !S_ISREG(reached.st_mode) &&
                      !S_ISDIR(reached.st_mode);
    if (!node && !FollowLinks(path, target, failure)) {
        return Failed::Failure(std::strerror(failure));
    }
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists) {
        for (const std::string& input : inputs) {
            struct stat read {};
            const std::string inputPath = input == "-" ? "/dev/stdin" : input;
            if (::stat(inputPath.c_str(), &read) == 0 && SameFile(info, read)) {
                return Failed::Failure("it is '" + ShownName(input) + "', which this run reads");
            }
        }
    }
    // An I2C bus device is never a file to write.
    if (exists && S_ISCHR(info.st_mode) && major(info.st_rdev) == kI2cMajor) {
        return Failed::Failure("it is an I\u00B2C bus");
    }
    if (exists && S_ISDIR(info.st_mode)) {
        return Failed::Failure("it is a folder");
    }
    if (exists && !S_ISREG(info.st_mode)) {
        // A FIFO or device: replacing it would destroy the node.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return Failed::Failure(std::strerror(errno));
        }
        return std::unique_ptr<OutputFile>(new OutputFile(target, {}, fd));
    }
    // As a shell's '>' would: a file the user may not write is refused.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return Failed::Failure(std::strerror(errno));
    }
    // A short name of its own, so a long target name never makes it too long.
    std::string name = FolderOf(target) + "/.talbus-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return Failed::Failure(std::strerror(errno));
    }
    if (exists) {
        if (::geteuid() == 0) {
            (void)::fchown(fd, info.st_uid, info.st_gid);
        }
        ::fchmod(fd, info.st_mode & 07777);
    } else {
        // mkstemp makes it private; a new file gets the mode any new file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    return std::unique_ptr<OutputFile>(new OutputFile(target, name, fd));
}

OutputFile::~OutputFile() {
    if (!ended) {
        ::close(fd);
        if (!temporary.empty()) {
            ::unlink(temporary.c_str());
        }
    }
}

bool OutputFile::Write(const std::string& text) {
    pending += text;
    if (pending.size() >= kBlock) {
        return Flush();
    }
    return failure == 0;
}

bool OutputFile::Flush() {
    size_t done = 0;
    while (failure == 0 && done < pending.size()) {
        const ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure = errno;
            break;
        }
        if (n == 0) {
            failure = EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    pending.clear();
    return failure == 0;
}

Result<void> OutputFile::Commit() {
    // A FIFO or device cannot be synced, and needs no rename.
    if (Flush() && !temporary.empty() && ::fsync(fd) != 0) {
        failure = errno;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    ended = true;
    if (!temporary.empty()) {
        if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
            failure = errno;
        }
        if (failure != 0) {
            ::unlink(temporary.c_str());
        }
    }
    if (failure != 0) {
        return Result<void>::Failure(std::strerror(failure));
    }
    return {};
}
