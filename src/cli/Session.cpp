/*
 * Carries one connection from the command line to an exit status. Run prepares the commands,
 * connects, hands them to the script engine, releases the adapter and weighs what was shown or
 * failed. The engine calls back into Execute, which dispatches to the command methods; those that
 * use the bus run as tasks of the runner, and the log rows come back through PrintRow. Three
 * shared marks end a run early: stop, usageError and goneTold. Each is looked at between commands,
 * so the release still follows once a connection stands.
 */
#include "cli/Session.h"

#include <algorithm>
#include <memory>

#include "bus/BusMap.h"
#include "bus/Capture.h"
#include "bus/FlagText.h"
#include "bus/HexText.h"
#include "bus/LogExport.h"
#include "bus/OutputFile.h"
#include "cli/Signals.h"
#include "connection/AdapterChoice.h"
#include "connection/MemoryDeviceDialog.h"
#include "script/BusScriptHost.h"
#include "script/JunitReport.h"
#include "script/ScriptReader.h"
#include "text/ShownText.h"

// options, library and stop are kept by reference and must outlive the session. Members are built
// in the header's order, not this list's: terminal, adapter and form stand ahead of commands,
// memory and connection, which are handed them. The engine's callbacks capture this, so a session
// must stay where it was built.
Session::Session(const Options& options, const QvxFunctions& library, const std::atomic<bool>& stop,
                 OutputFile* log, JunitReport* junit)
    : options(options),
      library(library),
      stop(stop),
      log(log),
      adapter(library),
      commands(adapter, form, terminal),
      memory(adapter, form, form, terminal),
      connection(adapter, *this),
      engine({[this](const Command& command) { return Execute(command); },
              [this](const Command& command, const CheckResult& check) {
                  Checked(command.line > 0 ? ScriptPlace(command.line) : std::string(), check);
              },
              [this](const CommandOutcome& outcome) { return GoOn(outcome); },
              [this](const Command& command) {
                  return command.line > 0 ? ScriptPlace(command.line) : std::string();
              }}),
      junit(junit),
      checking(junit != nullptr) {
    form.rowAppended = [this](size_t row) { PrintRow(row); };
    adapter.cancel = &stop;
    // The session works on its own list of bindings, since the options are const and a script's
    // chip lines may bind more parts during the run.
    bound = options.bound;
    chips = options.chips;
}

// Null takes the hook away again. The hook keeps the bare pointer, so the capture file must stay
// open for as long as the adapter may still report messages.
void Session::CaptureTo(OutputFile* capture) {
    if (capture == nullptr) {
        adapter.captured = nullptr;
        return;
    }
    adapter.captured =
        CaptureRecords(adapter, [capture](const std::string& record) { capture->Write(record); });
}

void Session::RunCommand(CommandRunner::Task command) {
    runner.Run(std::move(command));
}

// A usage error is looked for at three points: before the bus, after the search, and after the
// commands. It outranks messages and failed checks, so such a run ends with kExitUsage even when
// checks failed too.
int Session::Run(ScriptReader* script) {
    // Whatever can be found wrong before the bus is touched is.
    if (!Prepare(script)) {
        Err("talbus-cli: " + *usageError);
        return kExitUsage;
    }
    connection.OnInitialUpdate();
    connection.OnConnect();
    // Taken once, right after Connect, so it stays true when the adapter goes away later.
    busUsed = connection.IsConnected();
    // This outcome is local and its message count never reaches Total(); the last line of Run
    // therefore looks at terminal.shown as well.
    CommandOutcome connected;
    TellGone(connected);
    if (!busUsed) {
        // What the search opened is closed, as the window does when it ends.
        RunCommand([this] { connection.OnFrameClosing(kCloseRequest, 0); });
    }
    if (usageError) {
        Err("talbus-cli: " + *usageError);
        return kExitUsage;
    }
    if (connection.IsConnected()) {
        // A stop or a lost adapter during Connect skips the commands but not the release below.
        if (!stop && !goneTold) {
            RunCommands(script);
        }
        RunCommand([this] { connection.ReleaseAdapters(); });
        connection.OnReleased();
    }
    // Looked at only after the release, so a bad command in mid-run doesn't leave the adapter
    // held.
    if (usageError) {
        Err("talbus-cli: " + *usageError);
        return kExitUsage;
    }
    if (checking) {
        if (const int signal = CaughtStopSignal(); signal != 0) {
            Err("Stopped by signal " + std::to_string(signal) +
                (lastLine > 0 ? " at line " + std::to_string(lastLine) : std::string()) + ".");
        }
        Err("Checks: " + std::to_string(Total().checksPassed) + " passed, " +
            std::to_string(Total().checksFailed) + " failed");
    }
    // A message of the connection itself (the search, Connect) counts too.
    return terminal.shown || Total().Failed() ? kExitMessage : kExitOk;
}

void Session::RunBusScan() {
    if (!options.noScan) {
        RunCommand([this] { commands.OnBnClickedSearch(); });
    }
}

void Session::SetStatusText(const std::string& text) {
    // Only a change is told. status starts as kStatusNone, so being set to that text first prints
    // nothing.
    if (text != status) {
        status = text;
        Err("Status: " + text);
    }
}

DeviceSelectionResult Session::RunDeviceSelection(int deviceIndex) {
    // The dialog is in memory: the whole selection, --adapter's choice
    // included, is one task of the runner.
    DeviceSelectionResult result;
    // The task fills result by reference, which works because the runner runs it in place, before
    // RunCommand returns.
    RunCommand([&] {
        result = RunMemoryDeviceSelection(
            library, terminal, deviceIndex,
            [this](MemoryDeviceDialog& dialog) { return ChooseEntry(dialog); }, naming);
    });
    return result;
}

// False gives up the selection. The reason is left in usageError, which Run prints once OnConnect
// has returned.
bool Session::ChooseEntry(MemoryDeviceDialog& dialog) {
    const AdapterChoice choice =
        ChooseAdapter(dialog.devices, options.adapter, options.library.i2cDev);
    if (!choice.error.empty()) {
        usageError = choice.error;
        return false;
    }
    // A negative index without an error means there is nothing to pick, and the dialog keeps its
    // own selection. The speed is set either way.
    if (choice.index >= 0) {
        dialog.SelectDevice(choice.index);
    }
    dialog.SelectSpeed(options.speed);
    return true;
}

void Session::PrintRow(size_t row) {
    // A separator row is an empty line.
    std::string line;
    if (form.log.KindOf(row) != TransferLog::Kind::Separator) {
        line = JoinCells(form.log, row, "\t");
        if (options.explain) {
            line += "\t" + ExplainRow(form.log, row);
        }
    }
    // Raw output and --quiet silence only the printed row; the log file below still gets it. A row
    // printed among a memory's bytes would corrupt them.
    if (!rawOutput && !options.quiet) {
        Out(line);
    }
    if (log != nullptr) {
        log->Write(LogRowLine(form.log, row, LogFormat::Csv));
    }
    // Printed and logged, the row is kept no longer: a long script runs in
    // flat memory.
    form.log.Clear();
}

void Session::RunCommands(ScriptReader* script) {
    if (!streaming) {
        engine.Run(planned);
        return;
    }
    // Prepare has already read the first command of a streamed script, so it must run before more
    // are read. It is empty for an empty script, and then the loop does nothing. Each later
    // command is read only after Feed has returned.
    std::optional<Command> command = std::move(firstCommand);
    while (command) {
        if (!engine.Feed(*command)) {
            return;
        }
        command = NextScriptCommand(*script);
    }
}

bool Session::GoOn(const CommandOutcome& outcome) const {
    return !stop && !usageError && !goneTold && !(options.stopOnError && outcome.Failed());
}

// The terminal may count more messages than it keeps texts of. With a count of 12 and 10 texts
// kept, this gives "12 messages shown:", the ten texts and "(and 2 more)".
std::string Session::ShownMessages() const {
    if (terminal.count == 0) {
        return {};
    }
    std::string text = std::to_string(terminal.count) +
                       (terminal.count == 1 ? " message" : " messages") + " shown:";
    for (const std::string& shown : terminal.texts) {
        text += "\n" + shown;
    }
    if (terminal.count > terminal.texts.size()) {
        text += "\n(and " + std::to_string(terminal.count - terminal.texts.size()) + " more)";
    }
    return text;
}

// Called after Connect and after each command. The first call that finds a connected adapter gone
// sets goneTold, counts one message in the outcome and shows it; later calls only return true.
// GoOn then lets no further command run.
bool Session::TellGone(CommandOutcome& outcome) {
    if (goneTold || !connection.IsConnected() || !adapter.Gone()) {
        return goneTold;
    }
    goneTold = true;
    ++outcome.messages;
    terminal.ShowMessage(connection.GoneText(), kErrorCaption, MessageIcon::Error,
                         MessageButtons::Ok);
    return true;
}

std::string Session::ScriptName() const {
    return *options.script == "-" ? "standard input" : ShownName(*options.script);
}

std::string Session::ScriptPlace(int line) const {
    return ScriptName() + " line " + std::to_string(line) + ": ";
}

std::optional<Command> Session::NextScriptCommand(ScriptReader& script) {
    // The reader of commands is built on the first call and kept, so its position in the script
    // lasts from call to call. The callback checks each command as it is read, and a text it
    // returns is the error that ends the reading.
    if (!scriptCommands) {
        scriptCommands.emplace(script, *options.script, [this](const Command& command) {
            // Parts are loaded at most once, and only for a line that needs them, so a script
            // without such lines never touches the chip folders. namedParts and bound hold
            // pointers to parts, so the list must not be replaced once it is set.
            if (!chips && NeedsParts(command)) {
                Result<std::vector<ChipDescription>> read = LoadChips(options.chipFolders);
                if (!read) {
                    return read.Error();
                }
                chips = std::make_shared<const std::vector<ChipDescription>>(read.Take());
            }
            const std::string error = CheckScriptLine(command, Context());
            // A part a chip line names is one the lines after it may name from.
            if (error.empty() && command.name == "chip") {
                namedParts.push_back(FindChip(Context().Chips(), command.text));
            }
            return error;
        });
    }
    std::optional<Command> command = scriptCommands->Next();
    if (command) {
        // Noted on reading, not on running, so the verdict is printed even when the run ends
        // before the check is reached.
        checking = checking || AsksCheck(*command);
    } else if (!scriptCommands->Error().empty()) {
        // An empty result alone may be the script's plain end; only the error text tells a failure
        // from it.
        usageError = scriptCommands->Error();
    }
    return command;
}

CommandOutcome Session::Execute(const Command& command) {
    lastLine = command.line;
    // What a message says while a script line runs names the line.
    terminal.place = command.line > 0 ? ScriptPlace(command.line) : std::string();
    // A planned command is run in place: its files, taken before the bus,
    // stand at its own position.
    const std::less_equal<const Command*> notAfter;
    // Tells by address whether the command is an element of planned; std::less_equal orders even
    // unrelated pointers, which the built-in operator does not promise. The command at planned[2]
    // gets files[2]. One that lies elsewhere, such as a streamed command, gets null and takes its
    // files when it runs.
    const bool isPlanned = !planned.empty() && notAfter(planned.data(), &command) &&
                           notAfter(&command, &planned.back());
    running = isPlanned ? &files[static_cast<size_t>(&command - planned.data())] : nullptr;
    CommandOutcome outcome = Dispatch(*this, command);
    // Done while terminal.place is still set, so the message about a lost adapter names the line
    // that was running.
    TellGone(outcome);
    running = nullptr;
    terminal.place.clear();
    return outcome;
}

void Session::Checked(const std::string& place, const CheckResult& check) {
    checking = true;
    if (!check.failure.empty()) {
        Err("Error: " + place + check.failure);
    }
    Report(check);
}

void Session::Report(CheckResult check) {
    if (junit == nullptr) {
        return;
    }
    // A check a repeat makes again is named by its round too.
    if (const std::string round = engine.Round(); !round.empty()) {
        const size_t colon = check.name.find(": ");
        check.name.insert(colon == std::string::npos ? check.name.size() : colon, round);
    }
    junit->Add(check);
}

CommandOutcome Session::Delay(const Command& command) {
    WaitDelay(command, [this] { return stop.load(); });
    return {};
}

CommandOutcome Session::Print(const Command& command) {
    // Standard output may carry a memory's bytes: then the operator's line
    // goes beside them.
    if (rawOutput) {
        Err(command.text);
    } else {
        Out(command.text);
    }
    return {};
}

CommandOutcome Session::RunOnWorker(CommandOutcome (BusCommands::*command)()) {
    CommandOutcome outcome;
    RunCommand([&] { outcome = (commands.*command)(); });
    return outcome;
}

CommandOutcome Session::Scan(const Command&) {
    return RunOnWorker(&BusCommands::Search);
}

CommandOutcome Session::Write(const Command& command) {
    // The text reaches the command through the form, as a parameterless method is run, so it must
    // be set before the task starts.
    form.writeText = command.text;
    return RunOnWorker(&BusCommands::Send);
}

CommandOutcome Session::Read(const Command& command) {
    form.countText = command.text;
    return RunOnWorker(&BusCommands::Read);
}

CommandOutcome Session::History(const Command&) {
    for (const std::string& line : form.history) {
        Out("History:\t" + line);
    }
    return {};
}

// The select, register and transfer commands are the window scripts' own, run
// as a task of the runner; what they print follows their rows to standard
// output.
CommandOutcome Session::OnHost(CommandOutcome (BusScriptHost::*run)(const Command&),
                               const Command& command) {
    CommandOutcome outcome;
    RunCommand([&] {
        // A new host is built for each command, so what must last from one to the next lives in
        // the session. Context() is taken at this moment, while bound is passed by address so that
        // the host can change the session's own list. The printed line is copied into the posted
        // task, since the callback only has a reference to it.
        BusScriptHost host({adapter,
                            form,
                            terminal,
                            commands,
                            [this](const std::string& line) { runner.Post([line] { Out(line); }); },
                            {},
                            {},
                            naming.firstProbed,
                            naming.lastProbed,
                            options.readback,
                            Context(),
                            &bound});
        outcome = (host.*run)(command);
    });
    return outcome;
}

CommandOutcome Session::Get(const Command& command) {
    return OnHost(&BusScriptHost::Get, command);
}

CommandOutcome Session::Set(const Command& command) {
    return OnHost(&BusScriptHost::Set, command);
}

CommandOutcome Session::Dump(const Command& command) {
    return OnHost(&BusScriptHost::Dump, command);
}

CommandOutcome Session::Transfer(const Command& command) {
    return OnHost(&BusScriptHost::Transfer, command);
}

CommandOutcome Session::Chips(const Command& command) {
    return OnHost(&BusScriptHost::Chips, command);
}

CommandOutcome Session::Regs(const Command& command) {
    return OnHost(&BusScriptHost::Regs, command);
}

CommandOutcome Session::ExpectRange(const Command& command) {
    return OnHost(&BusScriptHost::ExpectRange, command);
}

CommandOutcome Session::Chip(const Command& command) {
    return OnHost(&BusScriptHost::Chip, command);
}

// Built anew on each call, because chips, bound and namedParts change as lines are read and run.
// chips is null until the parts have been read.
ScriptContext Session::Context() const {
    ScriptContext context = ScriptContextOf(options);
    context.chips = chips.get();
    context.bound = bound;
    context.named = namedParts;
    return context;
}

// The scan, then the grid i2cdetect -y prints (and with --explain, what
// commonly sits at each address found).
CommandOutcome Session::Map(const Command&) {
    const CommandOutcome outcome = RunOnWorker(&BusCommands::Search);
    // The library of the kernel's buses makes no probe outside 0x08-0x77.
    const BusMap map = commands.LastScan(naming.firstProbed, naming.lastProbed);
    std::string grid = BusMapGrid(map);
    // The last character is dropped before printing, so BusMapGrid must return at least one. The
    // grid is printed whatever the scan's outcome says.
    grid.pop_back();
    Out(grid);
    if (options.explain) {
        for (const std::string& line : BusMapHints(map)) {
            Out(line);
        }
    }
    return outcome;
}

CommandOutcome Session::Select(const Command& command) {
    return OnHost(&BusScriptHost::Select, command);
}
