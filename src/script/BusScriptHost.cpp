/*
 * Carries out the commands of a bus script on the window's ports: the slave list, the adapter, the
 * log and the output. A handler takes a parsed Command and returns a CommandOutcome, which gathers
 * the messages shown, the bytes read and the result of a check. Select sets the slave that later
 * register commands fetch with SlaveForRead, so it has to come before them. Commands that name a
 * part's register or field go through BoundPart to the part bound at that slave, then FindName,
 * then ReadValue. Answers go to ports.output, while errors go through Tell as a message box.
 */
#include "script/BusScriptHost.h"

#include <cstdio>
#include <cstdlib>

#include "bus/TransferCommand.h"

#include "bus/BusMap.h"
#include "bus/HexText.h"
#include "bus/Messages.h"
#include "device/I2CAdapter.h"
#include "script/Replay.h"
#include "text/Numbers.h"
#include "text/ShownText.h"

// Sends one output call for each line. "a\n\nb\n" gives "a", an empty line and "b": a newline at
// the end adds no further line, and an empty text gives no call at all.
void BusScriptHost::OutputLines(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        ports.output(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
}

// The parameter is moved into the member of the same name, so the rest must say this->ports; a
// bare `ports` in the initializers would be the emptied parameter. The member `ports` has to be
// declared before `registers`, which is built from it.
BusScriptHost::BusScriptHost(Ports ports)
    : ports(std::move(ports)),
      registers(this->ports.adapter, this->ports.form, this->ports.messages,
                this->ports.context.regBytes) {
    registers.NameAddresses(this->ports.context.addresses == AddressForm::SevenBit
                                ? AddressNaming::SevenBit
                                : AddressNaming::EightBit);
}

// The callback is optional, and calling an empty std::function would throw. Handlers that read
// call this right before they go to the bus.
void BusScriptHost::ReadStarts() const {
    if (ports.readStarts) {
        ports.readStarts();
    }
}

// Shows the error and returns an outcome that counts it as one message. A handler that has
// gathered something already adds it with += instead of returning it alone.
CommandOutcome BusScriptHost::Tell(const std::string& text) {
    ports.messages.ShowMessage(text, kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
    CommandOutcome outcome;
    outcome.messages = 1;
    return outcome;
}

CommandOutcome BusScriptHost::NoMemory(const Command& command) {
    return Tell(command.name + ": scripts in the window leave memories to Tools > Memory...");
}

CommandOutcome BusScriptHost::Scan(const Command&) {
    return ports.commands.Search();
}

CommandOutcome BusScriptHost::Map(const Command&) {
    // The grid is drawn from the scan that this search leaves behind, so the search must come
    // first. The grid is printed whatever the search's outcome, which is returned unchanged.
    const CommandOutcome outcome = ports.commands.Search();
    OutputLines(BusMapGrid(ports.commands.LastScan(ports.firstProbed, ports.lastProbed)));
    return outcome;
}

CommandOutcome BusScriptHost::Select(const Command& command) {
    // The entry of the same address, however its text is written; 7-bit with
    // --7bit (the entries keep their 8-bit texts: 0x50 selects "0xA0").
    std::optional<unsigned> wanted = SelectValue(command.text, ports.context);
    if (ports.context.addresses == AddressForm::SevenBit) {
        // The list's texts are 8-bit, so 0x50 is compared as 0xA0. A value above 0x7F is no 7-bit
        // address and is dropped, so that it matches no entry.
        wanted = wanted && *wanted <= 0x7F ? std::optional<unsigned>(*wanted << 1) : std::nullopt;
    }
    int entries = 0;
    // The list ends at the first empty text, or after 256 entries. When nothing matches, `entries`
    // is left as the number of entries, which the unscanned case below uses as an index.
    for (std::string entry; entries < 256 && !(entry = ports.form.SlaveText(entries)).empty();
         ++entries) {
        // `wanted` is tested on its own because two empty optionals compare equal: an unreadable
        // entry would otherwise match an unreadable request.
        if (wanted && AddressValue(entry) == wanted) {
            ports.form.SelectSlave(entries);
            // The change handler is called by hand after the selection, so the commands that
            // follow work with the new slave.
            ports.commands.OnCbnSelchangeSlave();
            return {};
        }
    }
    if (ports.context.noScan) {
        // No scan made the list: the address goes into it, as a scan would
        // have put it there.
        if (const Result<uint8_t> address = UnscannedAddress(command.text, ports.context)) {
            ports.form.AddSlave(FormatAddress(*address));
            // With three entries before, at 0 to 2, the added one is selected as index 3.
            // Selecting the same address again finds it in the loop above, so it is not added
            // twice.
            ports.form.SelectSlave(entries);
            ports.commands.OnCbnSelchangeSlave();
            return {};
        }
    }
    // Nothing stays selected: what follows must not reach the slave selected
    // before.
    ports.form.SelectSlave(-1);
    return Tell("The slave list has no entry " + ShownText(command.text) + ".");
}

CommandOutcome BusScriptHost::Write(const Command& command) {
    return ports.commands.Send(command.text);
}

CommandOutcome BusScriptHost::Read(const Command& command) {
    ReadStarts();
    return ports.commands.Read(command.text);
}

CommandOutcome BusScriptHost::History(const Command&) {
    return {};  // the history list is in view beside the log
}

// Takes a register by number here and hands a text that names a part's register to GetNamed.
CommandOutcome BusScriptHost::Get(const Command& command) {
    if (NamesPart(command.text)) {
        return GetNamed(command);
    }
    CommandOutcome outcome;
    const Result<RegisterGet> get = ParseRegisterGet(command.text, ports.context.regBytes);
    // The slave is asked for only once the text has parsed, because SlaveForRead may add to the
    // outcome. A text that does not parse returns the empty outcome without touching the bus.
    const std::optional<uint8_t> slave =
        get ? ports.commands.SlaveForRead(outcome) : std::optional<uint8_t>();
    if (slave) {
        ReadStarts();
        outcome.data = registers.Get(*slave, *get, outcome);
        // Without data nothing is printed; registers.Get was given the outcome to report in.
        if (outcome.data) {
            ports.output(RegisterGetText(*get, *outcome.data));
        }
    }
    return outcome;
}

CommandOutcome BusScriptHost::Set(const Command& command) {
    if (NamesPart(command.text)) {
        return SetNamed(command);
    }
    CommandOutcome outcome;
    const Result<RegisterSet> set = ParseRegisterSet(command.text, ports.context.regBytes);
    // A write takes its slave from SlaveForRead as well, under the same condition as in Get: the
    // text has to parse first.
    const std::optional<uint8_t> slave =
        set ? ports.commands.SlaveForRead(outcome) : std::optional<uint8_t>();
    if (slave) {
        registers.Set(*slave, *set, ports.readBack, outcome);
    }
    return outcome;
}

CommandOutcome BusScriptHost::Dump(const Command& command) {
    CommandOutcome outcome;
    const Result<RegisterDump> dump = ParseRegisterDump(command.text, ports.context.regBytes);
    const std::optional<uint8_t> slave =
        dump ? ports.commands.SlaveForRead(outcome) : std::optional<uint8_t>();
    if (slave) {
        const auto values = registers.Dump(*slave, *dump);
        // Success is told by the failure text being empty, not by the values. On a failure the
        // message replaces the table, so no partial one is printed.
        if (!registers.DumpFailure().empty()) {
            outcome += Tell(registers.DumpFailure());
            return outcome;
        }
        OutputLines(RegisterDumpText(*dump, values, ports.context.regBytes));
    }
    return outcome;
}

CommandOutcome BusScriptHost::Transfer(const Command& command) {
    ReadStarts();
    TransferRun run = RunTransfer(ports.adapter, ports.form, ports.messages, command.text);
    OutputLines(run.readLines);
    // The outcome is a member of a local, which a return statement does not move by itself, hence
    // the explicit move.
    return std::move(run.outcome);
}

CommandOutcome BusScriptHost::Delay(const Command& command) {
    // The wait is given the adapter's cancel question, so that a long delay need not hold up a
    // cancel.
    WaitDelay(command, [this] { return ports.adapter.CancelAsked(); });
    return {};
}

CommandOutcome BusScriptHost::Print(const Command& command) {
    ports.output(command.text);
    return {};
}

CommandOutcome BusScriptHost::Replay(const Command& command) {
    // Read here, on the runner: a long log keeps the window free.
    const Result<ReplayPlan> plan = LoadReplayLog(command.text);
    if (!plan) {
        // A log that cannot be loaded is reported before the replay object exists, so nothing has
        // gone to the bus.
        return Tell(plan.Error());
    }
    const std::string logName = ShownName(command.text);
    LogReplay replay(ports.adapter, ports.form, ports.messages);
    const LogReplay::Run run{*plan, logName, false, ports.replayChecked, ports.readStarts};
    int skipped = 0;
    CommandOutcome outcome = replay.Replay(run, skipped);
    // Replay fills in `skipped`, so the note can only be made afterwards. It is an output line and
    // not counted as a message.
    if (const std::string note = SkippedNote(logName, skipped); !note.empty()) {
        ports.output("Note: " + note);
    }
    return outcome;
}

// Judges a command without running it. Memory commands are refused first, in the same words as
// NoMemory; an unknown name has no row and is left to CheckScriptLine.
std::string CheckWindowCommand(const Command& command, const ScriptContext& context) {
    const CommandRow* row = FindCommand(command.name);
    if (row != nullptr && row->needsMemory) {
        return command.name + ": scripts in the window leave memories to Tools > Memory...";
    }
    return CheckScriptLine(command, context);
}

// Returns the part bound at the selected slave and sets `slave` to its 8-bit address. On nullptr
// the caller returns `outcome` as it is: a missing binding has been reported in it, and
// SlaveForRead was given it too.
const ChipDescription* BusScriptHost::BoundPart(const Command& command, CommandOutcome& outcome,
                                                uint8_t& slave) {
    const std::optional<uint8_t> selected = ports.commands.SlaveForRead(outcome);
    if (!selected) {
        return nullptr;
    }
    slave = *selected;
    // Bindings go by 7-bit address: slave 0xA0 is looked up as 0x50.
    const ChipDescription* chip = ports.context.BoundAt(static_cast<uint8_t>(slave >> 1));
    if (chip == nullptr) {
        char address[8];
        std::snprintf(address, sizeof address, "0x%02x", slave >> 1);
        outcome += Tell(command.name + ": no part is bound to " + address + " (--chip PART@" +
                        address + ")");
    }
    return chip;
}

// Reads one register of a part and returns its value. On nullopt the reason is already in the
// outcome, so callers must not report it again.
std::optional<uint64_t> BusScriptHost::ReadValue(const Command& command, uint8_t slave,
                                                 const ChipRegister& reg,
                                                 CommandOutcome& outcome) {
    // Refused before the bus is touched, so this case leaves neither a transfer nor a separator
    // row.
    if (!reg.readable) {
        outcome += Tell(command.name + " " + reg.name + ": the register is write-only");
        return std::nullopt;
    }
    ReadStarts();
    const std::optional<std::vector<uint8_t>> bytes =
        registers.ReadRegisters(slave, reg.number, reg.Bytes());
    // The separator closes this read in the log whether it succeeded or not, so it comes before
    // the test of the bytes.
    ports.form.AddSeparatorRow();
    if (!bytes) {
        outcome += Tell(command.name + " " + reg.name + ": " +
                        registers.FailureText("the register could not be read."));
        return std::nullopt;
    }
    // The raw bytes are kept beside the decoded value. Each read replaces those before, so after
    // several reads the last register's remain.
    outcome.data = *bytes;
    return RegisterValue(reg, *bytes);
}

CommandOutcome BusScriptHost::GetNamed(const Command& command) {
    CommandOutcome outcome;
    uint8_t slave = 0;
    const ChipDescription* chip = BoundPart(command, outcome, slave);
    if (chip == nullptr) {
        return outcome;
    }
    const Result<ChipName> name = FindName(*chip, command.text);
    if (!name) {
        return Tell("get " + ShownText(command.text) + ": " + name.Error());
    }
    if (const std::optional<uint64_t> value = ReadValue(command, slave, *name->reg, outcome)) {
        OutputLines(ChipValueLines(command.text, *name, *value));
    }
    return outcome;
}

CommandOutcome BusScriptHost::SetNamed(const Command& command) {
    CommandOutcome outcome;
    uint8_t slave = 0;
    const ChipDescription* chip = BoundPart(command, outcome, slave);
    if (chip == nullptr) {
        return outcome;
    }
    // Splits at the first blank only: "NAME 25 C" asks for "NAME" with the value "25 C". Without a
    // blank the whole text is the name and the value is empty, which is left to ValueToWrite to
    // judge.
    const size_t blank = command.text.find(' ');
    const std::string asked = command.text.substr(0, blank);
    const std::string given = blank == std::string::npos ? "" : command.text.substr(blank + 1);
    const Result<ChipName> name = FindName(*chip, asked);
    if (!name) {
        return Tell("set " + ShownText(asked) + ": " + name.Error());
    }
    const ChipRegister& reg = *name->reg;
    // Tested before any read, so a read-only register causes no transfer.
    if (!reg.writable) {
        return Tell("set " + asked + ": " + reg.name + " is read-only");
    }
    // A field of the whole register is written as it is; a narrower one is
    // read, changed and written back.
    uint64_t current = 0;
    if (NeedsCurrent(*name)) {
        // A field narrower than its register cannot be set if the register is write-only:
        // ReadValue refuses it, and nothing is written.
        const std::optional<uint64_t> now = ReadValue(command, slave, reg, outcome);
        if (!now) {
            return outcome;
        }
        current = *now;
    }
    const std::optional<uint64_t> changed = ValueToWrite(*name, given, current);
    // ValueToWrite gives nothing for a value that does not fit. The message then speaks of a raw
    // value if a whole register was named, or of the field, with its unit if it has one.
    if (!changed) {
        const ChipField* field = name->field;
        return Tell("set " + ShownText(command.text) + ": " + ShownText(given) +
                    (field == nullptr ? " is no raw value (0x...) " + reg.name + " can hold"
                                      : " is no value " + asked + " can hold" +
                                            (field->unit.empty() ? "" : " (in " + field->unit + ")")));
    }
    std::vector<uint8_t> bytes = RegisterBytesOf(reg, *changed);
    if (!registers.WriteRegisters(slave, reg.number, bytes)) {
        outcome += Tell("set " + asked + ": " +
                        registers.FailureText("the register could not be written."));
    }
    // Closes the write in the log after a failure too. A read for the current value has already
    // had its own separator.
    ports.form.AddSeparatorRow();
    return outcome;
}

CommandOutcome BusScriptHost::Regs(const Command& command) {
    CommandOutcome outcome;
    uint8_t slave = 0;
    const ChipDescription* chip = BoundPart(command, outcome, slave);
    if (chip == nullptr) {
        return outcome;
    }
    for (const ChipRegister& reg : chip->registers) {
        // Write-only registers are passed over here, since ReadValue would report each as an
        // error.
        if (!reg.readable) {
            continue;
        }
        const std::optional<uint64_t> value = ReadValue(command, slave, reg, outcome);
        if (!value) {
            // Stops at the first failed read, which ReadValue has reported; a slave that has gone
            // would otherwise bring a message for every register left.
            break;
        }
        // A register with exactly one field is shown through that field. With none or several the
        // field is null, and the name stands for the whole register.
        const bool one = reg.fields.size() == 1;
        OutputLines(ChipValueLines(reg.name, {&reg, one ? &reg.fields.front() : nullptr}, *value));
    }
    return outcome;
}

CommandOutcome BusScriptHost::Chips(const Command& command) {
    const std::vector<ChipDescription>& known = ports.context.Chips();
    if (command.text.empty()) {
        for (const ChipDescription& chip : known) {
            ports.output(ChipLine(chip));
        }
        return {};
    }
    const std::optional<uint32_t> address = ToolsNumber(command.text);
    const std::vector<const ChipDescription*> at =
        ChipsAt(known, static_cast<uint8_t>(address.value_or(0)));
    if (at.empty()) {
        // Finding no part is an answer, not an error: it goes to the output, and the outcome stays
        // empty.
        ports.output("No known part sits at " + ShownText(command.text) + ".");
    }
    for (const ChipDescription* chip : at) {
        ports.output(ChipLine(*chip));
    }
    return {};
}

CommandOutcome BusScriptHost::ExpectRange(const Command& command) {
    CommandOutcome outcome;
    const Result<RangeCheck> range = ParseRangeCheck(command.text);
    if (!range) {
        return Tell("expect-range " + ShownText(command.text) + ": " + range.Error());
    }
    uint8_t slave = 0;
    const ChipDescription* chip = BoundPart(command, outcome, slave);
    if (chip == nullptr) {
        return outcome;
    }
    const Result<ChipName> name = FindName(*chip, range->name);
    // A range needs one field to compare with. A name that is not found and a register without a
    // single field both end here, each with its own text and before any read.
    if (!name || name->field == nullptr) {
        return Tell("expect-range " + range->name + ": " +
                    (name ? "a register of several fields; name one" : name.Error()));
    }
    const ChipField& field = *name->field;
    // Only the physical value is filled in; raw is 0 and there is no name. The limits so appear in
    // the same form as the value read.
    const auto shown = [&field](double limit) {
        return FieldText(field, FieldValue{0, limit, std::nullopt});
    };
    const std::string limits = shown(range->low) + " to " + shown(range->high);
    std::string failure;
    if (const std::optional<uint64_t> value = ReadValue(command, slave, *name->reg, outcome)) {
        const FieldValue got = DecodeField(field, *value);
        // Both limits belong to the range: with 20 to 30, the values 20 and 30 pass and 30.5
        // fails.
        if (got.value < range->low || got.value > range->high) {
            failure = range->name + " = " + FieldText(field, got) + ", not within " + limits;
        }
    } else {
        // A failed read fails the check as well, beside the message that ReadValue has shown.
        failure = range->name + " could not be read";
    }
    // An empty failure text is a check that passed. The early returns above leave the check unset,
    // so those cases count as messages and not as check results.
    outcome.check = {"expect-range " + range->name + " " + limits, failure};
    return outcome;
}

CommandOutcome BusScriptHost::Chip(const Command& command) {
    const ChipDescription* chip = FindChip(ports.context.Chips(), command.text);
    // Both refusals come before the slave is asked for. An unknown part is named first, even where
    // binding is not possible at all.
    if (chip == nullptr || ports.bindings == nullptr) {
        return Tell("chip " + ShownText(command.text) + ": " +
                    (chip == nullptr ? "no such part is known" : "parts are bound in talbus-cli"));
    }
    CommandOutcome outcome;
    const std::optional<uint8_t> slave = ports.commands.SlaveForRead(outcome);
    if (!slave) {
        return outcome;
    }
    const auto address = static_cast<uint8_t>(*slave >> 1);
    auto& bindings = *ports.bindings;
    // The old binding goes before the new one is added, so an address has at most one part:
    // binding 0x48 twice leaves only the second.
    std::erase_if(bindings, [address](const auto& bound) { return bound.first == address; });
    // The pointer is stored, not a copy, so the list of known parts has to outlive the bindings
    // and must not be rebuilt under them.
    bindings.emplace_back(address, chip);
    return outcome;
}
