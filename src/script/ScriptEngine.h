#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bus/CommandOutcome.h"
#include "script/Command.h"
#include "script/CommandTable.h"

constexpr int kMaxRepeatDepth = 8;

// A check a script made: an expect, or a read replayed from a log.
struct CheckResult {
    std::string name;     // what was checked, where: "board.txt line 12: expect 12 34"
    std::string failure;  // the difference; "" for a pass
};

// The shape of a script as its commands come: repeat and end in pairs, at
// most kMaxRepeatDepth deep, no expect before a read or get.
class ScriptShape {
public:
    // What makes the command out of place, "" when nothing does.
    std::string Take(const Command& command);
    // At the script's end: a repeat left open, "" when none.
    std::string Finish() const;

private:
    std::vector<int> open;  // the lines of the repeats not ended yet
    bool readSeen = false;
};

// Runs a script's commands on a host: the bus commands through Dispatch,
// repeat blocks, and each expect against what the last read or get returned.
class ScriptEngine {
public:
    struct Hooks {
        // Runs one command on the host (Dispatch, with whatever the host
        // keeps around it).
        std::function<CommandOutcome(const Command&)> run;
        // A check made; failed ones are the host's to show.
        std::function<void(const Command&, const CheckResult&)> checked;
        // Whether to go on after this outcome.
        std::function<bool(const CommandOutcome&)> goOn;
        // "board.txt line 12: " for a check's name.
        std::function<std::string(const Command&)> place;
    };
    explicit ScriptEngine(Hooks hooks) : hooks(std::move(hooks)) {}

    // Runs commands known whole (their shape checked), in place: the host
    // sees the very commands of `commands`. False when told to stop.
    bool Run(std::span<const Command> commands);
    // Runs a command as it comes, holding the lines of an open repeat block
    // until its end. False when told to stop.
    bool Feed(const Command& command);

    // What every command did, all told.
    const CommandOutcome& Total() const { return total; }
    // The rounds of the repeats running now, for the name of a check made in
    // them: ", round 3" (nested: ", round 2.3"); "" outside any repeat.
    std::string Round() const;

private:
    bool RunOne(const Command& command);
    bool RunBlock(std::span<const Command> commands);

    Hooks hooks;
    CommandOutcome total;
    std::optional<std::vector<uint8_t>> lastRead;
    // Reads run so far, and where the last read stopped counting for expect:
    // a select of a slave, or the end of a block that read nothing ("line 7",
    // or for a command from the arguments what it was). Nothing while a read
    // counts.
    int64_t readsRun = 0;
    std::vector<int64_t> rounds;
    std::optional<std::string> selectedText;  // the last select's
    std::optional<std::string> unreadSince;
    std::vector<Command> held;  // the open block of a fed script
    int heldDepth = 0;
};
