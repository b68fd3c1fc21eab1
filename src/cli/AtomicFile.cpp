/*
 * Gathers text in memory and writes it to a temporary file in the target's own folder, which
 * Commit renames over the target. The folder must be the same because rename cannot cross file
 * systems. The first errno stays in `failure`: from then on Flush writes nothing more, and Commit
 * reports that errno. An object destroyed without Commit removes its temporary file.
 */
#include "cli/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {
constexpr size_t kBlock = 1 << 16;
}  // namespace

std::unique_ptr<AtomicFile> AtomicFile::Open(const std::string& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "it is a folder";
        return nullptr;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // For "logs/a.csv" the template is "logs/.a.csv.XXXXXX", for "a.csv" it is "./.a.csv.XXXXXX".
    std::string name = (slash == std::string::npos ? "./" : folder) + "." +
                       path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // mkstemp makes it private; a log gets the mode any new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return std::unique_ptr<AtomicFile>(new AtomicFile(path, buffer.data(), fd));
}

AtomicFile::~AtomicFile() {
    if (!committed) {
        ::close(fd);
        ::unlink(temporary.c_str());
    }
}

void AtomicFile::Write(const std::string& text) {
    pending += text;
    if (pending.size() >= kBlock) {
        Flush();
    }
}

bool AtomicFile::Flush() {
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
        done += static_cast<size_t>(n);
    }
    // Dropped after a failure too, so that text which can no longer be written does not pile up.
    pending.clear();
    return failure == 0;
}

bool AtomicFile::Commit(std::string& error) {
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (Flush() && ::fsync(fd) != 0) {
        failure = errno;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    // From here the destructor must do nothing: the descriptor is closed already, and a failure
    // below removes the temporary file itself.
    committed = true;
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(temporary.c_str());
        error = std::strerror(failure);
        return false;
    }
    return true;
}
