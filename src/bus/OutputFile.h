#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/Result.h"

// A file the user named, written as careful tools write it: a regular file is
// replaced whole or not at all (a temporary file beside it takes its place on
// Commit, keeping the old file's mode, and its owner when run as root); a
// link's target gets the text and the link stays; a FIFO or device is written
// in place, never replaced. Until Commit, and after any failure, an existing
// regular file stays untouched.
class OutputFile {
public:
    // Fails at once, with the reason: a missing folder, a folder
    // given as the file, an existing file the user may not write, a folder
    // where the temporary file cannot be made, or a file that is one of
    // `inputs` (the same file by device and inode, whatever the path).
    static Result<std::unique_ptr<OutputFile>> Open(const std::string& path,
                                                    const std::vector<std::string>& inputs = {});
    // Without Commit: the temporary file is removed, the target left as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Buffered; false once anything failed.
    bool Write(const std::string& text);
    // Puts the file in place; the reason when anything failed.
    Result<void> Commit();

    // The temporary file, for removal where no destructor runs (a signal that
    // ends the program); empty when the file is written in place.
    const std::string& Temporary() const { return temporary; }

private:
    OutputFile(std::string target, std::string temporary, int fd)
        : target(std::move(target)), temporary(std::move(temporary)), fd(fd) {}
    bool Flush();

    std::string target;     // the links followed
    std::string temporary;  // empty: written in place
    int fd;
    std::string pending;  // written in blocks, not a system call a row
    int failure = 0;      // the first errno
    bool ended = false;
};
