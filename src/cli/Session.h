#pragma once

#include <optional>
#include <string>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "bus/BusCommands.h"
#include "bus/CommandRunner.h"
#include "bus/MemoryBusForm.h"
#include "bus/MemoryCommands.h"
#include "bus/Messages.h"
#include "bus/OutputFile.h"
#include "cli/Options.h"
#include "cli/Terminal.h"
#include "connection/Connection.h"
#include "device/I2CAdapter.h"
#include "script/CommandTable.h"
#include "script/Replay.h"
#include "script/ScriptEngine.h"
#include "script/ScriptFile.h"

class BusScriptHost;
class OutputFile;
class MemoryDeviceDialog;
class ScriptReader;
class JunitReport;

constexpr int kExitOk = 0;
constexpr int kExitMessage = 1;
constexpr int kExitUsage = 2;

// One connection run the way the window runs it: the device search, Connect
// with its scan, the commands, Disconnect.
// The files no output of this run may replace: what it reads, and the buses.
// The log is not among them; it is an output itself.
std::vector<std::string> OutputGuards(const Options& options);

class Session : public ConnectionForm, private CommandHost {
public:
    // `stop` set (by a signal) cancels the running command at its next report
    // boundary and skips the rest; the adapter is still disconnected.
    // Rows also go to `log` when there is one. None is kept once printed.
    // Each check also goes to `junit` when there is one.
    Session(const Options& options, const QvxFunctions& library, const std::atomic<bool>& stop,
            OutputFile* log = nullptr, JunitReport* junit = nullptr);
    // Every message that reaches the bus goes to `capture` as a pcap record
    // (its header already written), as it ends.
    void CaptureTo(OutputFile* capture);

    // How the source names its adapters (the kernel's buses by their names).
    DeviceNaming naming;

    // The exit status, but for a stop: the caller knows which signal it was.
    int Run(ScriptReader* script);
    // Whether the run got as far as a connection to an adapter.
    bool BusUsed() const { return busUsed; }
    // Whether an output (the log, the report) is a file the script reads:
    // then no output may be written.
    bool OutputRefused() const { return outputRefused; }
    // The messages shown, as a JUnit report's error tells them; "" for none.
    std::string ShownMessages() const;
    // What the commands did, all told.
    const CommandOutcome& Total() const { return engine.Total(); }

    // ConnectionForm
    void SetStatusText(const std::string& text) override;
    void EnableAllControls(bool) override {}
    void RunBusScan() override;
    DeviceSelectionResult RunDeviceSelection(int deviceIndex) override;

private:
    // CommandHost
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
    CommandOutcome MemoryRead(const Command& command) override;
    CommandOutcome MemoryWrite(const Command& command) override;
    CommandOutcome MemoryVerify(const Command& command) override;
    CommandOutcome MemoryFill(const Command& command) override;
    CommandOutcome MemoryBlank(const Command& command) override;
    CommandOutcome Delay(const Command& command) override;
    CommandOutcome Print(const Command& command) override;
    CommandOutcome Replay(const Command& command) override;
    CommandOutcome Chips(const Command& command) override;
    CommandOutcome Regs(const Command& command) override;
    CommandOutcome ExpectRange(const Command& command) override;
    CommandOutcome Chip(const Command& command) override;
    // The checks' and commands' context: the options', with the parts bound
    // and named so far.
    ScriptContext Context() const;

    // A check made: a failed one shown as a message is, all into the report.
    void Checked(const std::string& place, const CheckResult& check);
    // Into the JUnit report, named by its repeat's round too.
    void Report(CheckResult check);
    bool ChooseEntry(MemoryDeviceDialog& dialog);
    void PrintRow(size_t row);
    // Reads a script file whole and checks every command, loads the memory
    // files and tries the outputs: false, with the usage error, when any fails.
    bool Prepare(ScriptReader* script);
    // A memory command's files, taken before it runs: the input read once,
    // the output opened once (its temporary removed even on an abrupt exit).
    struct MemoryFiles {
        std::optional<MemoryImage> image;
        std::unique_ptr<OutputFile> output;
        std::optional<ReplayPlan> replay;
        MemoryFiles() = default;
        MemoryFiles(MemoryFiles&&) = default;
        ~MemoryFiles();
    };
    bool PrepareMemory(const Command& command, MemoryFiles& prepared);
    void RunCommands(ScriptReader* script);
    // The script's next command, or nothing at its end or on an error (then a
    // usage error).
    std::optional<Command> NextScriptCommand(ScriptReader& script);
    // `prepared`: its memory files, when taken before the bus.
    CommandOutcome Execute(const Command& command);
    using MemoryTask = std::function<MemoryOutcome(uint8_t slave, const MemoryFiles& files)>;
    // A mem- command: its files taken, the task run on the selected slave,
    // what it read written out.
    CommandOutcome RunMemory(const Command& command, const MemoryTask& task);
    CommandOutcome RunOnWorker(CommandOutcome (BusCommands::*command)());
    CommandOutcome OnHost(CommandOutcome (BusScriptHost::*run)(const Command&),
                          const Command& command);
    // What a memory file may not replace: the run's inputs, buses and log.
    std::vector<std::string> MemoryOutputGuards() const;
    // Runs one command as the runner's task.
    void RunCommand(CommandRunner::Task command);
    // Whether to go on after a command: no stop, no usage error, and with
    // --stop-on-error no failure in what it did.
    bool GoOn(const CommandOutcome& outcome) const;
    // The line of the command running last; 0 for one from the arguments.
    int lastLine = 0;
    // Once the adapter is gone: says so, once; whether it is.
    bool TellGone(CommandOutcome& outcome);
    // "s.txt", or "standard input".
    std::string ScriptName() const;
    // "s.txt line 3: " for a line of the script.
    std::string ScriptPlace(int line) const;

    const Options& options;
    const QvxFunctions& library;
    const std::atomic<bool>& stop;
    OutputFile* log;
    Terminal terminal;
    I2CAdapter adapter;
    MemoryBusForm form;
    // Nothing else needs the terminal's thread while a command runs: each runs
    // there, with no hand-over to a worker and back (a shell loop of gets
    // keeps pace with i2cget).
    // The commands use the form and the terminal directly: nothing else
    // runs meanwhile.
    CommandRunner runner{CommandRunner::InPlace{}};
    BusCommands commands;
    MemoryCommands memory;
    Connection connection;
    std::string status = kStatusNone;
    std::optional<std::string> usageError;
    std::vector<std::pair<uint8_t, const ChipDescription*>> bound;  // --chip, then chip
    std::vector<const ChipDescription*> namedParts;  // by the script's chip lines, as read
    // The parts known: read before the run when its options name them, else
    // when the first script line that needs them is read.
    std::shared_ptr<const std::vector<ChipDescription>> chips;
    bool busUsed = false;
    // Said once: the adapter went away, and the session ends.
    bool goneTold = false;
    std::optional<Command> firstCommand;  // of standard input, read before Connect
    bool streaming = false;               // the script is standard input, run as it comes
    std::vector<Command> planned;         // the commands, when known before Connect
    std::vector<MemoryFiles> files;       // their memory files
    MemoryFiles* running = nullptr;       // the running command's, when taken before the bus
    std::optional<ScriptCommands> scriptCommands;  // the script's, as they are read
    ScriptEngine engine;                           // runs the commands
    JunitReport* junit;
    bool checking = false;  // a check was asked for: the verdict is printed
    bool outputRefused = false;
    bool rawOutput = false;  // standard output carries a memory's bytes, not the log
};
