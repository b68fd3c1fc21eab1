/*
 * Drives every command word from one table, kRows: its help text, the check of its text and the
 * operation it runs. A word is looked up in the table, CheckCommand or CheckScriptLine judges its
 * text against the ScriptContext, and Dispatch later calls the row's CommandHost member on the
 * given host. A check answers with an empty string when the text will do and otherwise with the
 * complete message to show. Dispatch checks nothing itself, so the checks have to come before it.
 * No state is kept between calls: what a run has named or bound arrives in the context.
 */
#include "script/CommandTable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "bus/HexText.h"
#include "bus/Registers.h"
#include "bus/TransferText.h"
#include "device/HexBytes.h"
#include "device/Reports.h"
#include "script/Expect.h"
#include "text/HelpText.h"
#include "text/Numbers.h"
#include "text/ShownText.h"

namespace {

// An empty text passes because the byte is optional. Any other text must be one FillByte can read.
std::string CheckFill(const Command& command, const ScriptContext&) {
    if (!command.text.empty() && !FillByte(command.text)) {
        return "mem-fill " + ShownText(command.text) + ": a byte, such as 0xFF or 0";
    }
    return {};
}

// On the kernel's buses users type 7-bit addresses, as i2c-tools takes them;
// the slave list's 8-bit entries read the same text as another device. Such a
// text is not guessed.
std::string CheckSelect(const Command& command, const ScriptContext& context) {
    // Only the default form is ambiguous, since --7bit or --8bit settles the reading. 0x48 lies in
    // the probed range and could mean 7-bit 0x48 (8-bit 0x90) or 8-bit 0x48 (7-bit 0x24), so it is
    // refused with both spelled out. 0xA0 is above a lastProbed of 0x77, can only be an 8-bit
    // entry, and passes.
    if (context.kernelBuses && context.addresses == AddressForm::Default) {
        const std::optional<unsigned> value = AddressValue(command.text);
        if (value && *value >= static_cast<unsigned>(context.firstProbed) &&
            *value <= static_cast<unsigned>(context.lastProbed)) {
            const std::string shown = ShownText(command.text);
            const auto hex = [](unsigned v) { return FormatAddress(static_cast<uint8_t>(v)); };
            return "select " + shown + ": add --7bit for 7-bit " + hex(*value) + " (8-bit " +
                   hex(*value << 1) + "), or --8bit for 8-bit " + hex(*value) + " (7-bit " +
                   hex(*value >> 1) + ")";
        }
    }
    // With a scan, nothing more is refused here and the slave list decides whether the entry
    // exists. Without one there is no list to match, so the address itself has to be one a probe
    // could reach.
    return context.noScan ? UnscannedAddress(command.text, context).Error() : std::string();
}

// Tells whether the argument after mem-fill is its byte. A word that is no byte, such as scan, is
// left to be read as the next command.
bool AcceptsFill(const std::string& text) {
    return FillByte(text).has_value();
}

// A name of a bound part: one that some part bound to an address has.
std::string CheckName(const char* word, const std::string& name, const ScriptContext& context) {
    const std::string shown = std::string(word) + " " + ShownText(name) + ": ";
    const std::vector<const ChipDescription*> parts = context.Parts();
    // Tested first because the loop below would otherwise leave `why` empty and the message
    // without a reason.
    if (parts.empty()) {
        return shown + "no part is bound to an address (--chip PART@ADDR, or chip PART)";
    }
    std::string why;
    // One part that has the name is enough: the context holds the parts but not which slave will
    // be selected when the command runs.
    for (const ChipDescription* chip : parts) {
        const Result<ChipName> found = FindName(*chip, name);
        if (found) {
            return {};
        }
        // Keeps only the latest reason. It is shown when there is a single part; with several, one
        // part's reason would not speak for the others, so a general message replaces it.
        why = found.Error();
    }
    return shown + (parts.size() == 1 ? why : "no bound part has " + ShownText(name));
}

// The first character chooses the reading: "temperature" is looked up among the parts, while "0x00
// w" goes to the register parser with the context's register width.
std::string CheckGet(const Command& command, const ScriptContext& context) {
    if (NamesPart(command.text)) {
        return command.text.find(' ') != std::string::npos
                   ? "get " + ShownText(command.text) + ": a register or field name alone"
                   : CheckName("get", command.text, context);
    }
    return ParseRegisterGet(command.text, context.regBytes).Error();
}

std::string CheckSet(const Command& command, const ScriptContext& context) {
    if (NamesPart(command.text)) {
        const size_t blank = command.text.find(' ');
        // The value is everything after the first blank, and it must be one word. "NAME" alone
        // gives an empty value, and "NAME 5 C" gives "5 C", which still holds a blank; both are
        // refused. Past this test `blank` is a real position, so the name can be cut at it.
        const std::string value =
            blank == std::string::npos ? std::string() : command.text.substr(blank + 1);
        if (value.empty() || value.find(' ') != std::string::npos) {
            return "set " + ShownText(command.text) + ": NAME VALUE, the value in the unit or "
                   "raw as 0x...";
        }
        // Only the name is looked up here. Whether the value suits the field's unit or width is
        // not judged by this check.
        return CheckName("set", command.text.substr(0, blank), context);
    }
    return ParseRegisterSet(command.text, context.regBytes).Error();
}

// Goes from the text's shape to the name and then to the units, so that the later steps can rely
// on a parsed range and a name that at least one part has.
std::string CheckExpectRange(const Command& command, const ScriptContext& context) {
    const Result<RangeCheck> range = ParseRangeCheck(command.text);
    if (!range) {
        return "expect-range " + ShownText(command.text) + ": " + range.Error();
    }
    if (std::string error = CheckName("expect-range", range->name, context); !error.empty()) {
        return error;
    }
    // Stricter than CheckName: each part that has the name must accept the range, because any of
    // them might be the selected slave's. Parts without the name are passed over.
    for (const ChipDescription* chip : context.Parts()) {
        const Result<ChipName> name = FindName(*chip, range->name);
        if (!name) {
            continue;
        }
        // Must come before the unit comparison, which reads through `field`. A null field means
        // the name stands for a whole register, which has no single value to compare with limits.
        if (name->field == nullptr) {
            return "expect-range " + range->name + ": a register of several fields; name one";
        }
        // Each limit's unit is compared on its own and an unwritten one is skipped, so "20 C 30"
        // checks only the C. The match is exact, case included, and a field without a unit refuses
        // whatever unit is written.
        for (const std::string& unit : {range->lowUnit, range->highUnit}) {
            if (!unit.empty() && unit != name->field->unit) {
                return "expect-range " + ShownText(command.text) + ": " + range->name + " is in " +
                       (name->field->unit.empty() ? "no unit" : name->field->unit) + ", not " +
                       ShownText(unit);
            }
        }
    }
    return {};
}

// Searches all known parts, not just those bound so far, since this command is what does the
// binding.
std::string CheckChip(const Command& command, const ScriptContext& context) {
    return FindChip(context.Chips(), command.text) != nullptr
               ? std::string()
               : "chip " + ShownText(command.text) + ": no part " + ShownText(command.text) +
                     " is known (chips lists them)";
}

// An empty text asks for the whole list. A number has to fit in 7 bits, so 0x48 passes and 0x90 is
// refused.
std::string CheckChips(const Command& command, const ScriptContext&) {
    const std::optional<uint32_t> address = ToolsNumber(command.text);
    return command.text.empty() || (address && *address <= 0x7F)
               ? std::string()
               : "chips " + ShownText(command.text) + ": a 7-bit address";
}

// Takes any number, without the 0x7F limit. That way "chips 0x90" is still read as the text of
// chips, and CheckChips can say what is wrong with it.
bool AcceptsChips(const std::string& text) {
    return ToolsNumber(text).has_value();
}

std::string CheckDump(const Command& command, const ScriptContext& context) {
    return ParseRegisterDump(command.text, context.regBytes).Error();
}

// What looks like dump's text is its own, to be checked (a mode, a range);
// a word that is a command is the next command.
bool AcceptsDump(const std::string& text) {
    // The command lookup comes first because write, chip and chips also start with letters that
    // dump's modes use. Only the first character is tested, so a mistyped range such as "0x00-zz"
    // still counts as dump's text and gets CheckDump's message.
    return FindCommand(text) == nullptr && !text.empty() &&
           std::string_view("bwci0123456789").find(text[0]) != std::string_view::npos;
}

std::string CheckTransfer(const Command& command, const ScriptContext&) {
    const std::string error = ParseTransferText(command.text).Error();
    // The prefix is added only to a real error; put before an empty one, it would turn a good text
    // into a refused one.
    return error.empty() ? error : "transfer: " + error;
}

// expect has no host operation in its row, yet its text is still checked in advance through this
// function.
std::string CheckExpect(const Command& command, const ScriptContext&) {
    return ParseExpect(command.text).Error();
}

std::string CheckDelay(const Command& command, const ScriptContext&) {
    // Tests whether there is a value, not what it is, so a delay of 0 is accepted. CheckRepeat
    // treats a count of 0 the same way.
    return DelayMilliseconds(command.text)
               ? std::string()
               : "delay " + ShownText(command.text) + ": milliseconds from 0 to " +
                     std::to_string(kMaxDelay);
}

std::string CheckRepeat(const Command& command, const ScriptContext&) {
    return RepeatCount(command.text) ? std::string()
                                     : "repeat " + ShownText(command.text) +
                                           ": a count from 0 to " + std::to_string(kMaxRepeat);
}

// A decimal number of at most `max`.
std::optional<int64_t> Decimal(const std::string& text, int64_t max) {
    // Both tests protect std::stoll, which throws on text it cannot read or a value out of range.
    // Twelve digits fit easily in 64 bits. Signs, blanks and hex are refused, and leading zeros
    // count towards the length.
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int64_t value = std::stoll(text);
    // A number above `max` gives nothing rather than being cut down to it: for delay, 86400000 is
    // taken and 86400001 is not.
    return value <= max ? std::optional<int64_t>(value) : std::nullopt;
}

using H = CommandHost;

// The order here is the order of the help. The rows that need memory must stay together, because
// CommandsHelp adds the notes on files wherever a run of them ends. The first matching word wins,
// so words must be unique. The values are positional: word, text use, synopsis, help, operation,
// needsMemory, file, accepts, check; a field added in the middle of CommandRow would shift them.
const CommandRow kRows[] = {
    {"scan", TextUse::None, "scan", "search the bus for slaves", &H::Scan},
    {"map", TextUse::None, "map",
     "scan, then print the addresses as i2cdetect -y lays them out\n"
     "(with --explain: what commonly sits at each one found)",
     &H::Map},
    {"select", TextUse::Needs, "select TEXT",
     "select the slave list entry TEXT, e.g. 0xA0; one that no\n"
     "entry has leaves none selected",
     &H::Select, false, FileUse::None, nullptr, CheckSelect},
    {"write", TextUse::Takes, "write TEXT",
     "send the hex bytes TEXT to the selected slave, e.g. \"00 12 34\"", &H::Write},
    {"read", TextUse::Takes, "read TEXT", "read TEXT bytes from the selected slave", &H::Read},
    {"history", TextUse::None, "history", "print the history list, top first", &H::History},
    {"get", TextUse::Needs, "get TEXT",
     "\"REG [b|w|c|i N]\": print register REG of the selected slave as\n"
     "i2cget prints it (b a byte, w a word, c the register written\n"
     "then a byte read, i N bytes); \"NAME\": a register or field of\n"
     "its part by name, \"NAME = VALUE UNIT (RAW)\"",
     &H::Get, false, FileUse::None, nullptr, CheckGet},
    {"set", TextUse::Needs, "set TEXT",
     "\"REG VALUE [b|w]\" or \"REG V1 V2 ... i\": write register REG as\n"
     "i2cset does, in one write transfer; \"NAME VALUE\": a register\n"
     "or field of its part, the value in its unit or raw as 0x...",
     &H::Set, false, FileUse::None, nullptr, CheckSet},
    {"dump", TextUse::Optional, "dump [TEXT]",
     "\"[b|w|c|i] [FIRST-LAST]\": print the registers as i2cdump prints\n"
     "them (default: b, 0x00-0xff)",
     &H::Dump, false, FileUse::None, AcceptsDump, CheckDump},
    {"chip", TextUse::Needs, "chip PART",
     "bind the part PART (lm75, ...) to the selected slave, as --chip\n"
     "does, for the get, set, regs and expect-range that follow",
     &H::Chip, false, FileUse::None, nullptr, CheckChip},
    {"chips", TextUse::Optional, "chips [ADDR]",
     "list the parts known by name (their addresses, what they are);\n"
     "with ADDR, those that can sit at that 7-bit address",
     &H::Chips, false, FileUse::None, AcceptsChips, CheckChips},
    {"expect-range", TextUse::Needs, "expect-range TEXT",
     "\"NAME MIN MAX\": check that a field of the selected slave's\n"
     "part reads within MIN and MAX in its unit (limits included;\n"
     "a unit after a limit must be its own)",
     &H::ExpectRange, false, FileUse::None, nullptr, CheckExpectRange},
    {"regs", TextUse::None, "regs",
     "print every register of the part bound to the selected slave\n"
     "(--chip PART@ADDR), its fields indented below it",
     &H::Regs},
    {"transfer", TextUse::Needs, "transfer TEXT",
     "\"w1@0x48 0x10 r2 ...\": messages as i2ctransfer -y takes them\n"
     "({r|w}LENGTH[@ADDRESS], a write's bytes after it, = + - p to\n"
     "fill the rest; 7-bit addresses, the first one named) in one\n"
     "combined transfer; each read printed as i2ctransfer prints it",
     &H::Transfer, false, FileUse::None, nullptr, CheckTransfer},
    {"mem-read", TextUse::Needs, "mem-read FILE",
     "read the whole memory of the selected slave into FILE", &H::MemoryRead, true,
     FileUse::Writes},
    {"mem-write", TextUse::Needs, "mem-write FILE",
     "program FILE into it: only the pages that differ, each write\n"
     "cycle waited out, what was written read back and compared",
     &H::MemoryWrite, true, FileUse::Reads},
    {"mem-verify", TextUse::Needs, "mem-verify FILE", "compare the memory with FILE",
     &H::MemoryVerify, true, FileUse::Reads},
    {"mem-fill", TextUse::Optional, "mem-fill [BYTE]",
     "write BYTE into every byte (default 0xFF: erase)", &H::MemoryFill, true, FileUse::None,
     AcceptsFill, CheckFill},
    {"mem-blank", TextUse::None, "mem-blank", "check that every byte is 0xFF", &H::MemoryBlank,
     true},
    {"expect", TextUse::Needs, "expect TEXT",
     "\"BYTES\": check that the last read or get returned BYTES:\n"
     "hex bytes, ?? for any byte, 50/F0 for a byte under a mask;\n"
     "a difference is a failed check",
     nullptr, false, FileUse::None, nullptr, CheckExpect},
    {"delay", TextUse::Needs, "delay MS", "wait MS milliseconds (Ctrl+C ends the wait at once)",
     &H::Delay, false, FileUse::None, nullptr, CheckDelay},
    {"repeat", TextUse::Needs, "repeat N",
     "run the lines up to its end N times (blocks nest 8 deep)", nullptr, false, FileUse::None,
     nullptr, CheckRepeat},
    {"end", TextUse::None, "end", "ends the block of the repeat before it", nullptr},
    {"print", TextUse::Takes, "print TEXT", "print TEXT on standard output, for the operator",
     &H::Print},
    {"replay", TextUse::Needs, "replay FILE",
     "run the writes and reads of a log saved by --log or Save Log\n"
     "As again, on the slaves it names, and check that each read\n"
     "returns what the log holds; rows it cannot repeat (the scan's,\n"
     "failed transfers, memory commands) are skipped and counted",
     &H::Replay, false, FileUse::Replays},
};

// What the help says of the memory commands' files, after their rows.
constexpr const char* kMemoryFilesHelp =
    "FILE is raw bytes from address 0, or Intel HEX when its\n"
    "first line is a record (only the bytes its records name);\n"
    "mem-read writes it whole or not at all; a summary line with\n"
    "a CRC-32 goes to standard error; - is standard output for\n"
    "mem-read (raw bytes; the log rows then stay off standard\n"
    "output) and standard input for the others; a cancel stops a\n"
    "write between pages, never inside one";

}  // namespace

// Splits the text into words, then consumes them in order with `i`. "temperature 20 C 30 C" gives
// five words: the name, 20 with unit C, 30 with unit C, and `i` ends at 5.
Result<RangeCheck> ParseRangeCheck(const std::string& text) {
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        // Runs of blanks count as one separator. When only blanks remain nothing is found and the
        // loop ends without adding an empty word.
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) {
            break;
        }
        // The last word has no blank after it. find then returns npos, the largest size_t, and min
        // turns that into the end of the text.
        const size_t end = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    RangeCheck range;
    // The whole word must be used up, so "20C" is no number and a unit has to stand apart. The
    // finite test refuses "inf", "nan" and values that overflow, such as "1e999".
    const auto number = [](const std::string& word, double& out) {
        char* end = nullptr;
        out = std::strtod(word.c_str(), &end);
        return !word.empty() && end == word.c_str() + word.size() && std::isfinite(out);
    };
    size_t i = 0;
    if (words.empty() || !NamesPart(words[0])) {
        return Result<RangeCheck>::Failure("NAME MIN MAX, a unit allowed after each limit");
    }
    range.name = words[i++];
    // Pairs of pointers let one loop fill both limits and their units in turn, writing straight
    // into `range`.
    for (auto [limit, unit] : {std::pair{&range.low, &range.lowUnit},
                               std::pair{&range.high, &range.highUnit}}) {
        if (i >= words.size() || !number(words[i], *limit)) {
            return Result<RangeCheck>::Failure("NAME MIN MAX, a unit allowed after each limit");
        }
        ++i;
        // The word after a limit is its unit unless it reads as a number. In "temperature 20 30"
        // the 30 is therefore left for the upper limit. The parsed value is not needed here, only
        // whether it parses.
        double ignored = 0;
        if (i < words.size() && !number(words[i], ignored)) {
            *unit = words[i++];
        }
    }
    // Leftover words are an error: in "temperature 20 C 30 C 40" the 40 has no place.
    if (i != words.size()) {
        return Result<RangeCheck>::Failure("NAME MIN MAX, a unit allowed after each limit");
    }
    // Equal limits pass and ask for exactly that value.
    if (range.low > range.high) {
        return Result<RangeCheck>::Failure("MIN is above MAX");
    }
    return range;
}

// get and set count only when they give a name, so "get 0x00" needs no parts. A new command that
// looks parts up by name has to be added here.
bool NeedsParts(const Command& command) {
    const std::string& name = command.name;
    return name == "chip" || name == "chips" || name == "regs" || name == "expect-range" ||
           ((name == "get" || name == "set") && NamesPart(command.text));
}

// Plain ASCII ranges keep the answer independent of the locale. Hex digits are letters too: "a0"
// counts as a name, and a register number has to be written 0xa0.
bool NamesPart(std::string_view text) {
    return !text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
}

// Returns a new list, but the descriptions are not copied and must outlive it. A part that is both
// named and bound, or bound at two addresses, appears more than once.
std::vector<const ChipDescription*> ScriptContext::Parts() const {
    std::vector<const ChipDescription*> parts = named;
    for (const auto& [address, chip] : bound) {
        parts.push_back(chip);
    }
    return parts;
}

// Looks only at the bindings, not at `named`, whose parts have no address here. If an address is
// bound twice, the earlier entry wins.
const ChipDescription* ScriptContext::BoundAt(uint8_t address7) const {
    for (const auto& [address, chip] : bound) {
        if (address == address7) {
            return chip;
        }
    }
    return nullptr;
}

std::span<const CommandRow> CommandRows() {
    return kRows;
}

// The match is exact, case included. The pointer leads into the static table and stays valid for
// the whole run.
const CommandRow* FindCommand(std::string_view word) {
    for (const CommandRow& row : kRows) {
        if (word == row.word) {
            return &row;
        }
    }
    return nullptr;
}

std::string CommandsHelp() {
    std::string text;
    // Remembers whether the row before needed memory, so the notes on files go in at the change
    // from mem-blank to expect.
    bool memoryRows = false;
    for (const CommandRow& row : kRows) {
        // What the memory commands' files are, right after the last of them.
        if (memoryRows && !row.needsMemory) {
            text += HelpLines("", kMemoryFilesHelp);
        }
        memoryRows = row.needsMemory;
        text += HelpLines(row.synopsis, row.help);
    }
    // Covers a table whose last row needs memory, where no later row would set off the notes.
    return memoryRows ? text + HelpLines("", kMemoryFilesHelp) : text;
}

// An unknown word is no error here, just as Dispatch does nothing for one; a caller that wants it
// refused has to use FindCommand. The missing memory part is reported before the text is looked
// at.
std::string CheckCommand(const Command& command, const ScriptContext& context) {
    const CommandRow* row = FindCommand(command.name);
    if (row == nullptr) {
        return {};
    }
    if (row->needsMemory && !context.memory) {
        return command.name + " needs --memory PART";
    }
    return row->check != nullptr ? row->check(command, context) : std::string();
}

std::string CheckScriptLine(const Command& command, const ScriptContext& context) {
    // The general check goes first, so its more specific message, such as the one for an ambiguous
    // select, wins over those below.
    if (std::string wrong = CheckCommand(command, context); !wrong.empty()) {
        return wrong;
    }
    const std::string shown =
        command.text.empty() ? command.name : command.name + " " + ShownText(command.text);
    // write and read have no check in their rows, so CheckCommand lets any text of theirs through.
    // Only script lines get these tests.
    if (command.name == "write" &&
        ParseHexByteList(command.text, " ", nullptr, kWriteBufferSize - 1) < 0) {
        return shown + ": hex bytes of one or two digits, separated by blanks";
    }
    if (command.name == "read") {
        // The most one read can bring on any adapter: 32 replies of 62 bytes.
        const int64_t most = ReportCapacity(kReportSlotSize);
        const std::optional<int64_t> count = Decimal(command.text, most);
        // Decimal accepts 0, so the lower limit needs its own test.
        if (!count || *count < 1) {
            return shown + ": a count of bytes from 1 to " + std::to_string(most);
        }
    }
    // CheckSelect may let a text through that is no address at all, leaving it to the slave list;
    // a script line with one is refused here. The message follows the form in use, and Default
    // reads addresses the same way as EightBit.
    if (command.name == "select" && !SelectValue(command.text, context)) {
        return shown + (context.addresses == AddressForm::SevenBit
                            ? ": a 7-bit address, hex after 0x or decimal (0x48 or 72)"
                            : ": an 8-bit address in hex, as the slave list shows it (0xA0)");
    }
    return {};
}

// The call through the member pointer is virtual, so the host's own override runs. Words without
// an operation (expect, repeat, end) give a default outcome, as an unknown word does.
CommandOutcome Dispatch(CommandHost& host, const Command& command) {
    const CommandRow* row = FindCommand(command.name);
    return row != nullptr && row->run != nullptr ? (host.*(row->run))(command) : CommandOutcome{};
}

std::optional<int64_t> DelayMilliseconds(const std::string& text) {
    return Decimal(text, kMaxDelay);
}

void WaitDelay(const Command& delay, const std::function<bool()>& stopped) {
    using namespace std::chrono;
    // The end is fixed once on the steady clock, so changes to the system time do not matter and
    // slices that oversleep do not add up. A text that is no delay waits 0 ms.
    const auto until =
        steady_clock::now() + milliseconds(DelayMilliseconds(delay.text).value_or(0));
    // `stopped` is asked before each slice, the first included, so a stop takes effect within
    // about 5 ms. A 12 ms delay sleeps at most 5, 5 and then 2, the last slice being cut to what
    // remains.
    for (auto now = steady_clock::now(); !stopped() && now < until; now = steady_clock::now()) {
        std::this_thread::sleep_for(std::min<steady_clock::duration>(until - now, milliseconds(5)));
    }
}

std::optional<int64_t> RepeatCount(const std::string& text) {
    return Decimal(text, kMaxRepeat);
}

Result<uint8_t> UnscannedAddress(const std::string& text, const ScriptContext& context) {
    // What a probe reaches: the kernel probes as i2cdetect does.
    const unsigned low = static_cast<unsigned>(context.firstProbed);
    const unsigned high = static_cast<unsigned>(context.lastProbed);
    const bool sevenBit = context.addresses == AddressForm::SevenBit;
    const std::optional<unsigned> value = SelectValue(text, context);
    // Brings both forms to 7 bits so that one range test serves. The 0 used when there is no value
    // is never judged, because the next line tests for that first.
    const unsigned address7 = value ? (sevenBit ? *value : *value >> 1) : 0;
    // In an 8-bit address the lowest bit is the read/write direction, so an odd one is refused.
    // Without that test 0x91 would shift down to 0x48 and pass. 0xA0 becomes 0x50 and is accepted
    // within the default range.
    if (!value || address7 < low || address7 > high || (!sevenBit && (*value & 1) != 0)) {
        const auto hex = [](unsigned v) { return FormatAddress(static_cast<uint8_t>(v)); };
        // The limits are given in the form the user types: 0x03 to 0x77, or doubled, 0x06 to 0xEE.
        return Result<uint8_t>::Failure(
            "select " + ShownText(text) + ": without the scan, select takes " +
            (sevenBit ? "a 7-bit address from " + hex(low) + " to " + hex(high)
                      : "an even 8-bit address from " + hex(low << 1) + " to " + hex(high << 1)));
    }
    // The result is 8-bit whichever form was read: 0x48 under --7bit comes back as 0x90.
    return static_cast<uint8_t>(address7 << 1);
}

// Sets no limit of one byte itself; SelectValue and CheckSelect each compare the value with their
// own range.
std::optional<unsigned> AddressValue(const std::string& text) {
    return HexNumber(text, 4);
}

std::optional<unsigned> SelectValue(const std::string& text, const ScriptContext& context) {
    const bool sevenBit = context.addresses == AddressForm::SevenBit;
    // The same digits can differ by form: "72" is decimal under --7bit, which is 0x48, but hex
    // 0x72 otherwise. The limit that follows is 0x7F or 0xFF to match.
    const std::optional<unsigned> value = sevenBit ? ToolsNumber(text) : AddressValue(text);
    if (!value || *value > (sevenBit ? 0x7Fu : 0xFFu)) {
        return std::nullopt;
    }
    return value;
}

// Takes a copy of the text because the minus is cut off before the rest is parsed.
std::optional<int64_t> SignedAddress(std::string text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        text.erase(0, 1);
    }
    const std::optional<uint32_t> value = ToolsNumber(text);
    if (!value) {
        return std::nullopt;
    }
    // Widened before it is negated: negating the unsigned 32-bit value would wrap round, while 64
    // bits hold the full range of both signs.
    return negative ? -int64_t{*value} : int64_t{*value};
}

// Goes by the word alone, so the answer is known before the command runs and does not depend on
// its outcome.
bool AsksCheck(const Command& command) {
    return command.name == "expect" || command.name == "expect-range" ||
           command.name == "replay" || command.name == "mem-verify";
}

std::optional<uint8_t> FillByte(const std::string& text) {
    const std::optional<int64_t> value =
        text.empty() || text[0] == '-' ? std::nullopt : SignedAddress(text);
    if (!value || *value > 0xFF) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(*value);
}
