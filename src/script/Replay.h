#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/CommandOutcome.h"
#include "device/Result.h"
#include "script/ScriptEngine.h"

class TransferLogSink;
class I2CAdapter;
class MessagePort;

// One transfer of a saved log, as replay repeats it: a write, a read, or a
// write then a read (as get makes them).
struct ReplayStep {
    int line = 0;      // the log's line of its first row
    int readLine = 0;  // of its first read row
    int rows = 0;      // the log rows it stands for
    bool write = false;
    std::vector<uint8_t> written;  // after the address byte
    int32_t readCount = 0;         // 0: no read
    std::vector<uint8_t> expected;
    // The 8-bit address; nothing for a read the log names no slave for.
    std::optional<uint8_t> slave;
    bool endsBlock = false;  // a separator row followed it
};

struct ReplayPlan {
    std::vector<ReplayStep> steps;
    int skippedRows = 0;  // rows no transfer can repeat
};

// A log as Save Log As and --log write it (CSV, header Typ,Flag,Data, or
// tab-separated text): the writes and reads it holds. A read takes the slave
// of a write only right after that write: the log's read rows name none. A
// log whose last row has no line end was cut short and is refused. Blocks with a text row (the
// scan's, a cancelled command's, a memory command's), failed transfers and anything that is no
// transfer are skipped and counted; the reason for a file that is no such log.
Result<ReplayPlan> ParseReplayLog(std::string_view text);

// Reads and parses a log file ("-": standard input).
Result<ReplayPlan> LoadReplayLog(const std::string& path);

// Repeats a plan's transfers on an adapter, logging each as the commands do:
// each read is a check against the log's bytes, a write not taken where the
// log's was a message (after a wait for a slave busy in a write cycle), a
// replay that repeated nothing a message too.
class LogReplay {
public:
    LogReplay(I2CAdapter& adapter, TransferLogSink& form, MessagePort& messages)
        : adapter(adapter), form(form), messages(messages) {}

    struct Run {
        const ReplayPlan& plan;
        std::string logName;  // how checks and messages name the log
        bool stopAtFailure = false;
        std::function<void(const CheckResult&)> checked;
        // Before each transfer's rows are logged; may be empty.
        std::function<void()> starting;
    };
    // Its outcome; `skipped` gets the rows skipped, the plan's included.
    CommandOutcome Replay(const Run& run, int& skipped);

private:
    bool AddressRefused(uint8_t slave);

    I2CAdapter& adapter;
    TransferLogSink& form;
    MessagePort& messages;
};

// The note on what a replay skipped: "" for nothing.
std::string SkippedNote(const std::string& logName, int skipped);
