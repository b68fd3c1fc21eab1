#include "script/Replay.h"

#include "bus/BusForm.h"
#include "bus/HexText.h"
#include "bus/MemoryCommands.h"
#include "bus/Messages.h"
#include "bus/Refusal.h"
#include "bus/TransferRows.h"
#include "bus/WholeFile.h"
#include "device/I2CAdapter.h"
#include "device/ReportFormat.h"
#include "script/Expect.h"

namespace {

// A log larger than this is refused rather than held (a device that never
// ends, such as /dev/zero, included).
constexpr int64_t kMaxLogBytes = int64_t{256} << 20;

struct Row {
    int line = 0;
    std::vector<std::string> fields;
};

// The records of a saved log, each with the line it starts on: CSV (RFC
// 4180) as --log and Save Log As write it, or the window's tab-separated
// text. Every record of ours ends with a line end: one that does not was
// cut short.
class LogRows {
public:
    LogRows(std::string_view text, bool tabs) : text(text), tabs(tabs) {}
    bool Next(Row& row) { return tabs ? NextText(row) : NextCsv(row); }
    // The line of a last record that has no line end; 0 when none.
    int CutAt() const { return cutAt; }

private:
    bool NextText(Row& row) {
        if (at >= text.size()) {
            return false;
        }
        row.line = line++;
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            cutAt = row.line;
            end = text.size();
        }
        std::string_view record = text.substr(at, end - at);
        at = end + 1;
        if (!record.empty() && record.back() == '\r') {
            record.remove_suffix(1);
        }
        // Typ and Flag hold no tab; whatever follows the second is the Data.
        row.fields.clear();
        for (int i = 0; i < 2; ++i) {
            const size_t tab = record.find('\t');
            row.fields.emplace_back(record.substr(0, tab));
            if (tab == std::string_view::npos) {
                return true;
            }
            record.remove_prefix(tab + 1);
        }
        row.fields.emplace_back(record);
        return true;
    }

    bool NextCsv(Row& row) {
        if (at >= text.size()) {
            return false;
        }
        row.line = line;
        row.fields.assign(1, std::string());
        bool quoted = false;
        bool ended = false;
        while (at < text.size()) {
            const char c = text[at++];
            if (quoted) {
                if (c == '"' && at < text.size() && text[at] == '"') {
                    row.fields.back() += '"';
                    ++at;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    line += c == '\n' ? 1 : 0;
                    row.fields.back() += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                row.fields.emplace_back();
            } else if (c == '\n') {
                ++line;
                ended = true;
                break;
            } else if (c != '\r') {
                row.fields.back() += c;
            }
        }
        if (!ended) {
            cutAt = row.line;
        }
        return true;
    }

    std::string_view text;
    bool tabs;
    size_t at = 0;
    int line = 1;
    int cutAt = 0;
};

// A cell of hex bytes ("a0 00 de "); nothing for anything else.
std::optional<std::vector<uint8_t>> CellBytes(const std::string& cell) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < cell.size()) {
        if (cell[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= cell.size() || HexDigitValue(cell[i]) < 0 || HexDigitValue(cell[i + 1]) < 0 ||
            (i + 2 < cell.size() && cell[i + 2] != ' ')) {
            return std::nullopt;
        }
        bytes.push_back(
            static_cast<uint8_t>(HexDigitValue(cell[i]) * 16 + HexDigitValue(cell[i + 1])));
        i += 2;
    }
    return bytes;
}

// One report row: its Flag byte and its Data bytes.
struct Report {
    int line = 0;
    bool write = false;
    uint8_t flag = 0;
    std::vector<uint8_t> data;
};

// Turns one block of the log (the rows between two separators) into steps.
class BlockReader {
public:
    explicit BlockReader(ReplayPlan& plan) : plan(plan) {}

    // A block holding a text row repeats as nothing: its rows are skipped.
    void Take(const std::vector<Report>& reports, int textRows) {
        if (textRows > 0) {
            plan.skippedRows += textRows + static_cast<int>(reports.size());
            writeJustBefore.reset();
            return;
        }
        const size_t before = plan.steps.size();
        size_t i = 0;
        while (i < reports.size()) {
            i = TakeTransfer(reports, i);
        }
        if (plan.steps.size() > before) {
            plan.steps.back().endsBlock = true;
        }
    }

private:
    void Skip(size_t count) {
        plan.skippedRows += static_cast<int>(count);
        writeJustBefore.reset();
    }

    // The transfer from `i` on; where the next one starts.
    size_t TakeTransfer(const std::vector<Report>& reports, size_t i) {
        const size_t start = i;
        ReplayStep step;
        step.line = reports[i].line;
        bool good = true;
        if (reports[i].write) {
            // Reports, each followed by its reply, up to the last.
            step.write = true;
            bool last = false;
            while (i < reports.size() && reports[i].write && !last) {
                const Report& r = reports[i];
                const bool first = (r.flag & report::kFirst) != 0;
                good = good && first == (i == start) && !r.data.empty() &&
                       r.data.size() == (r.flag & report::kCountMask);
                if (first && !r.data.empty()) {
                    step.slave = static_cast<uint8_t>(r.data[0] & ~report::kReadBit);
                    step.written.assign(r.data.begin() + 1, r.data.end());
                } else {
                    step.written.insert(step.written.end(), r.data.begin(), r.data.end());
                }
                last = (r.flag & report::kLast) != 0;
                ++i;
                // Its reply: taken, or the transfer failed.
                good = good && i < reports.size() && !reports[i].write &&
                       reports[i].flag == report::kAck && reports[i].data.empty();
                if (i < reports.size() && !reports[i].write) {
                    ++i;
                }
            }
            good = good && last;
        } else {
            // Only the write right before it names a read's slave (a pointer
            // written, then read); any other read's is not known.
            step.slave = writeJustBefore;
        }
        // Then the read's replies, each with its bytes.
        if (i < reports.size() && !reports[i].write) {
            step.readLine = reports[i].line;
        }
        while (i < reports.size() && !reports[i].write) {
            const Report& r = reports[i];
            good = good && (r.flag & report::kNack) == 0 && r.flag != 0 && r.data.size() == r.flag;
            step.expected.insert(step.expected.end(), r.data.begin(), r.data.end());
            step.readCount += static_cast<int32_t>(r.data.size());
            ++i;
        }
        step.rows = static_cast<int>(i - start);
        if (!good) {
            Skip(i - start);
            return i;
        }
        writeJustBefore = step.write && step.readCount == 0 ? step.slave : std::nullopt;
        plan.steps.push_back(std::move(step));
        return i;
    }

    ReplayPlan& plan;
    std::optional<uint8_t> writeJustBefore;
};

std::string RowError(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

Result<ReplayPlan> ParseReplayLog(std::string_view text) {
    using Failed = Result<ReplayPlan>;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    const bool tabs = text.substr(0, 13) == "Typ\tFlag\tData";
    LogRows rows(text, tabs);
    Row row;
    if (!rows.Next(row) || row.fields != std::vector<std::string>{"Typ", "Flag", "Data"}) {
        return Failed::Failure("no Talbus log: its first line is not Typ,Flag,Data");
    }
    ReplayPlan plan;
    BlockReader blocks(plan);
    std::vector<Report> reports;
    int textRows = 0;
    while (rows.Next(row)) {
        if (rows.CutAt() > 0) {
            return Failed::Failure(
                RowError(rows.CutAt(), "the log ends inside this row: it was cut short"));
        }
        if (row.fields.size() != 3) {
            return Failed::Failure(RowError(row.line, "a row has three cells: Typ,Flag,Data"));
        }
        const std::string& type = row.fields[0];
        if (type.empty() && row.fields[1].empty() && row.fields[2].empty()) {
            blocks.Take(reports, textRows);
            reports.clear();
            textRows = 0;
            continue;
        }
        const std::optional<std::vector<uint8_t>> flag = CellBytes(row.fields[1]);
        const std::optional<std::vector<uint8_t>> data = CellBytes(row.fields[2]);
        if ((type != "Write" && type != "Read") || row.fields[1].empty()) {
            ++textRows;  // a message: the scan's, a cancel's, a summary
            continue;
        }
        if (!flag || flag->size() != 1 || !data) {
            return Failed::Failure(
                RowError(row.line, "a " + type + " row needs a Flag byte and hex Data"));
        }
        reports.push_back({row.line, type == "Write", (*flag)[0], *data});
    }
    blocks.Take(reports, textRows);
    return plan;
}

Result<ReplayPlan> LoadReplayLog(const std::string& path) {
    const Result<std::string> text =
        ReadWholeFile(path, "log", kMaxLogBytes, "is larger than 256 MiB");
    if (!text) {
        return Result<ReplayPlan>::Failure(text.Error());
    }
    Result<ReplayPlan> plan = ParseReplayLog(*text);
    if (!plan) {
        return Result<ReplayPlan>::Failure("log " + ShownFile(path) + plan.Error());
    }
    return plan;
}

// Whether the write went nowhere because the slave did not take its address
// (busy in a write cycle, as the log's moment was not): the slave still does
// not answer a probe. One that answers took the address and refused data,
// which is never sent again.
bool LogReplay::AddressRefused(uint8_t slave) {
    return !adapter.ProbeSlave(slave);
}

CommandOutcome LogReplay::Replay(const Run& run, int& skipped) {
    CommandOutcome outcome;
    skipped = run.plan.skippedRows;
    int replayed = 0;
    for (const ReplayStep& step : run.plan.steps) {
        if (adapter.CancelAsked() || adapter.Gone() || (run.stopAtFailure && outcome.Failed())) {
            break;
        }
        // A read the log names no slave for is never sent to another one.
        if (!step.slave) {
            skipped += step.rows;
            continue;
        }
        const uint8_t slave = *step.slave;
        if (run.starting) {
            run.starting();
        }
        ++replayed;
        std::optional<std::vector<uint8_t>> got;
        bool taken = true;
        uint8_t refusal = report::kReasonNone;
        // A refused address is tried again once the slave answers: the log's
        // moment may have followed a finished write cycle that this one has not.
        for (bool retried = false;; retried = true) {
            if (step.write && step.readCount > 0) {
                WriteThenRead both =
                    LoggedWriteRead(adapter, form, slave, step.written, step.readCount);
                taken = both.written;
                refusal = both.write.refusal;
                got = std::move(both.bytes);
            } else if (step.write) {
                const MessageTransfer write = LoggedWrite(adapter, form, slave, step.written);
                taken = write.made;
                refusal = write.refusal;
            } else {
                got = LoggedRead(adapter, form, slave, step.readCount);
            }
            if (taken || retried || adapter.CancelAsked() || adapter.Gone() ||
                !AddressRefused(slave) || !AwaitAcknowledge(adapter, slave)) {
                break;
            }
        }
        if (step.endsBlock) {
            form.AddSeparatorRow();
        }
        if (adapter.CancelAsked()) {
            break;  // a cancelled transfer proves nothing
        }
        const std::string place = run.logName + " line ";
        if (!taken) {
            ++outcome.messages;
            messages.ShowMessage(place + std::to_string(step.line) + ": the write to " +
                                     FormatAddress(slave) + " was not acknowledged; the log's was" +
                                     RefusalLine(refusal, slave, adapter.Name()),
                                 kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
            continue;
        }
        if (step.readCount == 0) {
            continue;
        }
        CheckResult check;
        check.name = place + std::to_string(step.readLine) + ": read " +
                     std::to_string(step.readCount) + " from " + FormatAddress(slave);
        check.failure = BytesDifference(step.expected, got);
        if (!check.failure.empty()) {
            check.failure = place + std::to_string(step.readLine) + ": " + check.failure;
        }
        ++(check.failure.empty() ? outcome.checksPassed : outcome.checksFailed);
        run.checked(check);
    }
    if (replayed == 0 && !adapter.CancelAsked() && !adapter.Gone()) {
        // A replay that repeated nothing proved nothing.
        ++outcome.messages;
        messages.ShowMessage("replay " + run.logName +
                                 ": nothing in the log could be replayed (no transfer of a "
                                 "slave it names)",
                             kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
    }
    return outcome;
}

std::string SkippedNote(const std::string& logName, int skipped) {
    if (skipped == 0) {
        return {};
    }
    return "replay " + logName + ": " + std::to_string(skipped) +
           (skipped == 1 ? " row" : " rows") +
           " skipped that no transfer repeats (the scan's, failed or cancelled transfers, "
           "memory commands, reads of no slave)";
}
