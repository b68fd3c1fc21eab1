#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bus/CommandOutcome.h"
#include "chips/Chips.h"
#include "device/Result.h"
#include "script/Command.h"

// How `select` reads an address.
enum class AddressForm { Default, SevenBit, EightBit };

// What a command's check needs to know of the run, beside the command.
struct ScriptContext {
    bool memory = false;       // a memory part was named
    bool kernelBuses = false;  // the source is the kernel's I2C buses
    AddressForm addresses = AddressForm::Default;
    int regBytes = 1;     // register numbers of one or two bytes
    bool noScan = false;  // connected without the scan: select takes any address a probe reaches
    // The 7-bit addresses a probe of the source reaches.
    int firstProbed = 0x03;
    int lastProbed = 0x77;
    // The parts known (the shipped ones when null), and those bound to an
    // address (--chip PART@ADDR).
    const std::vector<ChipDescription>* chips = nullptr;
    std::vector<std::pair<uint8_t, const ChipDescription*>> bound;
    // The parts the run's chip commands name, so far.
    std::vector<const ChipDescription*> named;

    const std::vector<ChipDescription>& Chips() const { return chips ? *chips : ShippedChips(); }
    // The part bound to a 7-bit address; null when none is.
    const ChipDescription* BoundAt(uint8_t address7) const;
    // Those named by chip commands, then those bound: what names may come from.
    std::vector<const ChipDescription*> Parts() const;
};

// A get or set text that names a register or field of a part ("temperature",
// "configuration.shutdown") rather than giving a register's number.
bool NamesPart(std::string_view text);
// Whether a command needs the parts known by name (so that a run without
// one never reads their descriptions).
bool NeedsParts(const Command& command);

// expect-range's text: "NAME MIN MAX", a unit allowed after each limit.
struct RangeCheck {
    std::string name;
    double low = 0;
    double high = 0;
    std::string lowUnit;  // as written after a limit, "" when none was
    std::string highUnit;
};
Result<RangeCheck> ParseRangeCheck(const std::string& text);

// Whether a command takes the text after it.
enum class TextUse {
    None,
    Optional,  // when the next argument is one it accepts
    Takes,     // always, empty included (write and read say what is wrong)
    Needs,     // always, and not empty
};

// The file a command's text names.
enum class FileUse {
    None,
    Reads,   // a memory image
    Writes,  // a memory image
    Replays  // a saved transfer log
};

// What runs the commands: each front end offers one operation a command.
class CommandHost {
public:
    virtual ~CommandHost() = default;
    virtual CommandOutcome Scan(const Command& command) = 0;
    virtual CommandOutcome Map(const Command& command) = 0;
    virtual CommandOutcome Select(const Command& command) = 0;
    virtual CommandOutcome Write(const Command& command) = 0;
    virtual CommandOutcome Read(const Command& command) = 0;
    virtual CommandOutcome History(const Command& command) = 0;
    virtual CommandOutcome Get(const Command& command) = 0;
    virtual CommandOutcome Set(const Command& command) = 0;
    virtual CommandOutcome Dump(const Command& command) = 0;
    virtual CommandOutcome Transfer(const Command& command) = 0;
    virtual CommandOutcome MemoryRead(const Command& command) = 0;
    virtual CommandOutcome MemoryWrite(const Command& command) = 0;
    virtual CommandOutcome MemoryVerify(const Command& command) = 0;
    virtual CommandOutcome MemoryFill(const Command& command) = 0;
    virtual CommandOutcome MemoryBlank(const Command& command) = 0;
    virtual CommandOutcome Delay(const Command& command) = 0;
    virtual CommandOutcome Print(const Command& command) = 0;
    virtual CommandOutcome Replay(const Command& command) = 0;
    virtual CommandOutcome Chips(const Command& command) = 0;
    virtual CommandOutcome Regs(const Command& command) = 0;
    virtual CommandOutcome ExpectRange(const Command& command) = 0;
    virtual CommandOutcome Chip(const Command& command) = 0;
};

// One command: its word, its text, its help, what it runs.
struct CommandRow {
    const char* word;
    TextUse text;
    const char* synopsis;  // "select TEXT", as the help's first column
    const char* help;      // lines after the first are the help's own continuation lines
    // Null for what the script engine does itself (repeat, end, expect).
    CommandOutcome (CommandHost::*run)(const Command&);
    bool needsMemory = false;
    FileUse file = FileUse::None;
    // For TextUse::Optional: whether a text is the command's.
    bool (*accepts)(const std::string& text) = nullptr;
    // What makes the command a usage error before the bus; "" when nothing.
    std::string (*check)(const Command& command, const ScriptContext& context) = nullptr;
};

std::span<const CommandRow> CommandRows();
// The row of this word; null for a word that is no command.
const CommandRow* FindCommand(std::string_view word);

// The help's "Commands:" lines, a line feed after each.
std::string CommandsHelp();

// What makes a command a usage error before the bus is touched (a memory
// command without a part, a select that reads two ways on a kernel bus, a
// text it cannot take); "" when nothing does.
std::string CheckCommand(const Command& command, const ScriptContext& context);

// CheckCommand, and for a line of a script, what its command would refuse of
// its text once it ran: a write that is no hex byte list, a read count Read
// refuses on every adapter, a select that is no address. Arguments keep the
// window's way: the command says so when it runs.
std::string CheckScriptLine(const Command& command, const ScriptContext& context);

// Runs the command on `host`; an unknown word does nothing.
CommandOutcome Dispatch(CommandHost& host, const Command& command);

// "-0x7000", "0x100", "256": a number as i2c-tools reads one, of 32 bits,
// with an optional minus; nothing for anything else.
std::optional<int64_t> SignedAddress(std::string text);

// delay's milliseconds, 0 to kMaxDelay; nothing for anything else.
constexpr int64_t kMaxDelay = 86400000;
std::optional<int64_t> DelayMilliseconds(const std::string& text);

// Waits as long as a delay's text says, in short slices so that `stopped`
// ends the wait at once.
void WaitDelay(const Command& delay, const std::function<bool()>& stopped);

// repeat's count, 0 to kMaxRepeat; nothing for anything else.
constexpr int64_t kMaxRepeat = 1000000000;
std::optional<int64_t> RepeatCount(const std::string& text);

// Whether the command checks what the bus returns: a verdict is due.
bool AsksCheck(const Command& command);

// mem-fill's byte: 0xFF, 255, 0; nothing for anything else.
std::optional<uint8_t> FillByte(const std::string& text);

// The 8-bit address a select names when the slave list is not a scan's
// (--no-scan): any a probe reaches, in the form the context reads addresses;
// the reason for a text that is none.
Result<uint8_t> UnscannedAddress(const std::string& text, const ScriptContext& context);

// An address as i2c-tools reads one: 0x hex, else hex digits as the slave list
// shows them; nothing for anything else.
std::optional<unsigned> AddressValue(const std::string& text);

// The number a select's text names in the context's form: with --7bit as
// i2cget reads an address (0x48 hex, 72 decimal), else the slave list's hex;
// nothing for a text that is no address of that form.
std::optional<unsigned> SelectValue(const std::string& text, const ScriptContext& context);
