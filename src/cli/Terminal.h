#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "bus/Messages.h"

// Lines to standard output and standard error, each flushed in turn so the two
// streams keep their order on one terminal.
void Out(const std::string& line);
// Bytes to standard output as they are, no line feed added.
void OutBytes(const std::string& bytes);
void Err(const std::string& line);

// A failed write to standard output (a full device, a reader gone away) sets
// `stop`, so the session ends at the next report as after a signal; later
// lines are dropped. The first failure's errno, 0 for none.
void WatchOutput(std::atomic<bool>& stop);
int OutputFailure();

// Message boxes on a terminal: written to standard error, answered Yes.
class Terminal : public MessagePort {
public:
    bool shown = false;
    std::string place;  // "s.txt line 7: " while a script line runs
    // The first kKeptMessages texts shown, each as standard error has it
    // (place included), and how many were shown in all.
    static constexpr size_t kKeptMessages = 20;
    std::vector<std::string> texts;
    size_t count = 0;
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override;
};
