/*
 * Checks the order of a script's commands and runs them through the host's hooks. ScriptShape
 * judges commands one by one without running them; ScriptEngine runs them, either whole through
 * Run or singly through Feed, which holds back an open repeat until its end. Both ways meet in
 * RunBlock, which unrolls repeats by recursion and hands the other commands to RunOne. lastRead
 * and unreadSince are carried from command to command, so that an expect is compared with the
 * latest read that still counts. False from the goOn hook travels back up through the recursion
 * and ends the run.
 */
#include "script/ScriptEngine.h"

#include <algorithm>

#include "script/Expect.h"

namespace {

bool Reads(const Command& command) {
    return command.name == "read" || command.name == "get" || command.name == "transfer";
}

// The end that closes the repeat at `start`; the block's size when none does.
size_t MatchingEnd(std::span<const Command> commands, size_t start) {
    // The repeat at `start` brings depth to 1, so 0 is first reached at its own end: for repeat,
    // read, repeat, end, end from index 0, depth runs 1, 1, 2, 1, 0 and the result is 4.
    int depth = 0;
    for (size_t i = start; i < commands.size(); ++i) {
        depth += commands[i].name == "repeat" ? 1 : commands[i].name == "end" ? -1 : 0;
        if (depth == 0) {
            return i;
        }
    }
    return commands.size();
}

std::string Where(int line, const char* otherwise) {
    return line > 0 ? "line " + std::to_string(line) : std::string(otherwise);
}

}  // namespace

std::string ScriptShape::Take(const Command& command) {
    if (command.name == "repeat") {
        if (open.size() >= static_cast<size_t>(kMaxRepeatDepth)) {
            return "repeat: blocks nest at most " + std::to_string(kMaxRepeatDepth) + " deep";
        }
        open.push_back(command.line);
    } else if (command.name == "end") {
        if (open.empty()) {
            return "end without a repeat";
        }
        open.pop_back();
    } else if (command.name == "expect" && !readSeen) {
        return "expect: no read, get or transfer before it";
    }
    readSeen = readSeen || Reads(command);
    return {};
}

std::string ScriptShape::Finish() const {
    if (open.empty()) {
        return {};
    }
    return open.back() > 0 ? "repeat of line " + std::to_string(open.back()) + " has no end"
                           : "repeat has no end";
}

std::string ScriptEngine::Round() const {
    std::string text;
    for (int64_t round : rounds) {
        text += (text.empty() ? ", round " : ".") + std::to_string(round);
    }
    return text;
}

bool ScriptEngine::Run(std::span<const Command> commands) {
    return RunBlock(commands);
}

bool ScriptEngine::Feed(const Command& command) {
    if (held.empty() && command.name != "repeat") {
        return RunOne(command);
    }
    held.push_back(command);
    heldDepth += command.name == "repeat" ? 1 : command.name == "end" ? -1 : 0;
    if (heldDepth > 0) {
        return true;
    }
    // held must be empty before the block runs, since Feed takes a non-empty held as an open
    // block. The hooks get references into this local block, which ends with the call.
    const std::vector<Command> block = std::move(held);
    held.clear();
    return RunBlock(block);
}

bool ScriptEngine::RunBlock(std::span<const Command> commands) {
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].name != "repeat") {
            if (!RunOne(commands[i])) {
                return false;
            }
            continue;
        }
        const size_t end = MatchingEnd(commands, i);
        const int64_t count = RepeatCount(commands[i].text).value_or(0);
        // With the repeat at 0 and its end at 4 the body is the 3 commands 1 to 3; without an end
        // it reaches to the last command.
        const std::span<const Command> body = commands.subspan(i + 1, end - i - 1);
        const int64_t readsBefore = readsRun;
        for (int64_t k = 0; k < count; ++k) {
            // Each round hears a stop, even one whose block runs nothing
            // (an empty block, or one that only repeats 0 times).
            if (!hooks.goOn(CommandOutcome{})) {
                return false;
            }
            rounds.push_back(k + 1);
            const bool goOn = RunBlock(body);
            rounds.pop_back();
            if (!goOn) {
                return false;
            }
        }
        // A block meant to read that read nothing: what was read before it is
        // not what an expect after it means.
        if (readsRun == readsBefore && std::any_of(body.begin(), body.end(), Reads)) {
            lastRead.reset();
            unreadSince = Where(end < commands.size() ? commands[end].line : 0, "the repeat's end");
        }
        i = end;
    }
    return true;
}

bool ScriptEngine::RunOne(const Command& command) {
    if (command.name == "end") {
        return true;
    }
    CommandOutcome outcome;
    if (command.name == "expect") {
        const Result<ExpectPattern> pattern = ParseExpect(command.text);
        CheckResult check;
        check.name = hooks.place(command) + "expect " + (pattern ? pattern->shown : command.text);
        if (!pattern) {
            check.failure = pattern.Error();
        } else if (unreadSince) {
            check.failure =
                "expected " + pattern->shown + ", got nothing: nothing read since " + *unreadSince;
        } else {
            check.failure = ExpectDifference(*pattern, lastRead);
        }
        ++(check.failure.empty() ? outcome.checksPassed : outcome.checksFailed);
        hooks.checked(command, check);
    } else {
        outcome = hooks.run(command);
        if (outcome.check) {
            CheckResult check{hooks.place(command) + outcome.check->first, outcome.check->second};
            ++(check.failure.empty() ? outcome.checksPassed : outcome.checksFailed);
            hooks.checked(command, check);
        }
        if (Reads(command)) {
            // A failed read replaces the earlier data as well. total and goOn below get the
            // outcome after its data has been moved out.
            lastRead = std::move(outcome.data);
            unreadSince.reset();
            ++readsRun;
        } else if (command.name == "select") {
            // Another slave, or none: what was read is not its. The same
            // one chosen again keeps the read.
            if (selectedText != command.text || outcome.Failed()) {
                lastRead.reset();
                unreadSince = Where(command.line, "the select");
            }
            selectedText = command.text;
        }
    }
    total += outcome;
    return hooks.goOn(outcome);
}
