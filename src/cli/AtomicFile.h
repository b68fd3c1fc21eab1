#pragma once

#include <memory>
#include <string>

// A file that is written whole or not at all: what is written goes to a
// temporary file beside it, which takes its place on Commit. Until then, and
// after any failure, an existing file of that name stays untouched.
class AtomicFile {
public:
    // Fails at once (a missing folder, a folder given as the file, no right to
    // write there), with the reason in `error`.
    static std::unique_ptr<AtomicFile> Open(const std::string& path, std::string& error);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(const std::string& text);
    // Puts the file in place; false with the reason when anything failed.
    bool Commit(std::string& error);

private:
    AtomicFile(std::string path, std::string temporary, int fd)
        : path(std::move(path)), temporary(std::move(temporary)), fd(fd) {}
    bool Flush();

    std::string path;
    std::string temporary;
    int fd;
    std::string pending;  // written in blocks, not a system call a row
    int failure = 0;      // the first errno
    bool committed = false;
};
