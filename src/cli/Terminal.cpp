/*
 * Writes to the two standard streams, flushing the other one first so that their order holds. The
 * first failed write to standard output is kept as an errno value, which mutes later output and
 * sets the watched stop flag. Messages go out through Err and are answered without waiting.
 */
#include "cli/Terminal.h"

#include <cerrno>
#include <cstdio>

namespace {
std::atomic<bool>* outputStop = nullptr;
std::atomic<int> outputFailure{0};
}  // namespace

void WatchOutput(std::atomic<bool>& stop) {
    outputStop = &stop;
}

int OutputFailure() {
    return outputFailure.load();
}

void Out(const std::string& line) {
    OutBytes(line + '\n');
}

void OutBytes(const std::string& bytes) {
    if (outputFailure.load() != 0) {
        return;  // nobody reads what would follow
    }
    std::fflush(stderr);
    // Cleared so that an errno left by earlier work is not reported as this write's.
    errno = 0;
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        outputFailure.store(errno != 0 ? errno : EIO);
        if (outputStop != nullptr) {
            outputStop->store(true);
        }
    }
}

void Err(const std::string& line) {
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

MessageAnswer Terminal::ShowMessage(const std::string& text, const std::string&, MessageIcon,
                                    MessageButtons buttons) {
    shown = true;
    Err("Error: " + place + text);
    if (texts.size() < kKeptMessages) {
        texts.push_back(place + text);
    }
    // Goes on past the cap: 21 messages leave 20 texts and a count of 21.
    ++count;
    return AsksQuestion(buttons) ? MessageAnswer::Yes : MessageAnswer::Ok;
}
