#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What one command did that its caller acts on: the messages it showed and
// the checks it made. A script's exit status, --stop-on-error and its verdict
// read this, never the message boxes.
struct CommandOutcome {
    int messages = 0;
    int checksPassed = 0;
    int checksFailed = 0;
    // The bytes a read or get returned, all it asked for; nothing when it
    // failed. What expect compares; not summed by +=.
    std::optional<std::vector<uint8_t>> data;
    // A check the command made of what it read (expect-range): what it
    // checked, and the difference ("" for a pass). Counted by the script.
    std::optional<std::pair<std::string, std::string>> check;

    bool Failed() const { return messages > 0 || checksFailed > 0; }
    CommandOutcome& operator+=(const CommandOutcome& other) {
        messages += other.messages;
        checksPassed += other.checksPassed;
        checksFailed += other.checksFailed;
        return *this;
    }
};
