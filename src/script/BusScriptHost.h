#pragma once

#include <functional>
#include <string>

#include "bus/BusCommands.h"
#include "bus/BusForm.h"
#include "bus/Registers.h"
#include "script/CommandTable.h"
#include "script/ScriptEngine.h"

class I2CAdapter;
class MessagePort;

// Runs commands straight on an adapter, on the thread that calls it (a
// runner's task): the window's scripts, and talbus-cli's register and
// transfer commands. Writes and reads take their text from the command, not
// from the form, and log their reports into the form's log as if clicked.
// What the commands print (get, dump, transfer, map, print) goes to
// `output`. The memory commands are the memory tool's, not a script's here.
class BusScriptHost : public CommandHost {
public:
    struct Ports {
        I2CAdapter& adapter;
        BusForm& form;
        MessagePort& messages;
        // The form's own (its scan is the bus map's); writes and reads give
        // it the command's text.
        BusCommands& commands;
        std::function<void(const std::string& line)> output;
        // Before a read's rows are logged: where its rows start (may be unset).
        std::function<void()> readStarts;
        // A read replayed from a log, checked.
        std::function<void(const CheckResult& check)> replayChecked;
        int firstProbed = 0x03;  // the 7-bit addresses the source probes
        int lastProbed = 0x77;
        // Whether a set is read back.
        bool readBack = false;
        // How select reads its address (7- or 8-bit; messages name addresses
        // the same way), whether a select may name an address no scan listed
        // (connected without the scan), and a register number's bytes.
        ScriptContext context;
        // Where chip binds a part to the selected slave (the front end's
        // bindings, which later commands' contexts carry); null: chip is
        // not offered.
        std::vector<std::pair<uint8_t, const ChipDescription*>>* bindings = nullptr;
    };
    explicit BusScriptHost(Ports ports);

    CommandOutcome Scan(const Command& command) override;
    CommandOutcome Map(const Command& command) override;
    CommandOutcome Select(const Command& command) override;
    CommandOutcome Write(const Command& command) override;
    CommandOutcome Read(const Command& command) override;
    CommandOutcome History(const Command& command) override;
    CommandOutcome Get(const Command& command) override;
    CommandOutcome Set(const Command& command) override;
    CommandOutcome Dump(const Command& command) override;
    CommandOutcome Transfer(const Command& command) override;
    CommandOutcome MemoryRead(const Command& command) override { return NoMemory(command); }
    CommandOutcome MemoryWrite(const Command& command) override { return NoMemory(command); }
    CommandOutcome MemoryVerify(const Command& command) override { return NoMemory(command); }
    CommandOutcome MemoryFill(const Command& command) override { return NoMemory(command); }
    CommandOutcome MemoryBlank(const Command& command) override { return NoMemory(command); }
    CommandOutcome Delay(const Command& command) override;
    CommandOutcome Print(const Command& command) override;
    CommandOutcome Replay(const Command& command) override;
    CommandOutcome Chips(const Command& command) override;
    CommandOutcome Regs(const Command& command) override;
    CommandOutcome ExpectRange(const Command& command) override;
    CommandOutcome Chip(const Command& command) override;

private:
    // get NAME and set NAME VALUE: a register or field of the selected
    // slave's part, in its unit.
    CommandOutcome GetNamed(const Command& command);
    CommandOutcome SetNamed(const Command& command);
    // The part bound to the selected slave, and the slave; a message when
    // there is none.
    const ChipDescription* BoundPart(const Command& command, CommandOutcome& outcome,
                                     uint8_t& slave);
    // A register's value off the bus; nothing after a failure (its message shown).
    std::optional<uint64_t> ReadValue(const Command& command, uint8_t slave,
                                      const ChipRegister& reg, CommandOutcome& outcome);
    CommandOutcome NoMemory(const Command& command);
    void ReadStarts() const;
    // Each line of `text` to the output.
    void OutputLines(const std::string& text);
    CommandOutcome Tell(const std::string& text);

    Ports ports;
    RegisterCommands registers;
};

// Window scripts name no memory part: what makes a command a usage error
// there, "" when nothing does.
std::string CheckWindowCommand(const Command& command, const ScriptContext& context);
