#include "cli/Session.h"

#include <strings.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
#include "i2cdev/I2cDevLibrary.h"
#include "script/BusScriptHost.h"
#include "script/JunitReport.h"
#include "script/ScriptReader.h"
#include "text/ShownText.h"

namespace {
std::atomic<bool>* outputStop = nullptr;

// Whether the command reads a file its text names.
bool ReadsFile(const Command& command) {
    const CommandRow* row = FindCommand(command.name);
    return row != nullptr && (row->file == FileUse::Reads || row->file == FileUse::Replays);
}

// Whether the command checks what the bus returns: the verdict is due.
bool AsksCheck(const Command& command) {
    return command.name == "expect" || command.name == "replay" || command.name == "mem-verify";
}

// Whether the two paths name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::atomic<int> outputFailure{0};
}  // namespace

void WatchOutput(std::atomic<bool>& stop) {
    outputStop = &stop;
}

int OutputFailure() {
    return outputFailure.load();
}

void Out(const std::string& line) {
    OutBytes(line + '\n');
}

void OutBytes(const std::string& bytes) {
    if (outputFailure.load() != 0) {
        return;  // nobody reads what would follow
    }
    std::fflush(stderr);
    errno = 0;
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        outputFailure.store(errno != 0 ? errno : EIO);
        if (outputStop != nullptr) {
            outputStop->store(true);
        }
    }
}

void Err(const std::string& line) {
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

MessageAnswer Terminal::ShowMessage(const std::string& text, const std::string&, MessageIcon,
                                    MessageButtons buttons) {
    shown = true;
    Err("Error: " + place + text);
    if (texts.size() < kKeptMessages) {
        texts.push_back(place + text);
    }
    ++count;
    return AsksQuestion(buttons) ? MessageAnswer::Yes : MessageAnswer::Ok;
}

Session::Session(const Options& options, const QvxFunctions& library, const std::atomic<bool>& stop,
                 OutputFile* log, JunitReport* junit)
    : options(options),
      library(library),
      stop(stop),
      log(log),
      adapter(library),
      relayedForm(form, runner),
      relayedMessages(terminal, runner),
      commands(adapter, relayedForm, relayedMessages),
      memory(adapter, relayedForm, relayedForm, relayedMessages),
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
}

void Session::CaptureTo(OutputFile* capture) {
    if (capture == nullptr) {
        adapter.captured = nullptr;
        return;
    }
    adapter.captured =
        CaptureRecords(adapter, [capture](const std::string& record) { capture->Write(record); });
}

void Session::RunCommand(CommandRunner::Task command) {
    relayedForm.Take();
    runner.Run(std::move(command));
    relayedForm.Release();
}

int Session::Run(ScriptReader* script) {
    // Whatever can be found wrong before the bus is touched is.
    if (!Prepare(script)) {
        Err("talbus-cli: " + *usageError);
        return kExitUsage;
    }
    connection.OnInitialUpdate();
    connection.OnConnect();
    busUsed = connection.IsConnected();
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
        if (!stop && !goneTold) {
            RunCommands(script);
        }
        RunCommand([this] { connection.ReleaseAdapters(); });
        connection.OnReleased();
    }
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

bool Session::Prepare(ScriptReader* script) {
    streaming = script != nullptr && *options.script == "-";
    if (streaming) {
        // Standard input runs as it comes: its first command is known now.
        firstCommand = NextScriptCommand(*script);
        return !usageError;
    }
    if (script == nullptr) {
        planned = options.commands;
    } else {
        while (std::optional<Command> command = NextScriptCommand(*script)) {
            planned.push_back(std::move(*command));
        }
        if (usageError) {
            return false;
        }
    }
    files.resize(planned.size());
    for (size_t i = 0; i < planned.size(); ++i) {
        checking = checking || AsksCheck(planned[i]);
        const std::string place =
            planned[i].line > 0 ? ScriptPlace(planned[i].line) : std::string();
        // The outputs were opened before the script was read: none may be
        // a file one of its commands reads.
        for (const auto& [option, output] :
             {std::pair{"--log", options.log}, std::pair{"--junit", options.junit},
              std::pair{"--pcap", options.pcap}}) {
            if (output && ReadsFile(planned[i]) && SameFile(*output, planned[i].text)) {
                usageError = place + planned[i].name + " " + ShownText(planned[i].text) + ": " +
                             option + " would replace the file it reads; name another";
                outputRefused = true;
                return false;
            }
        }
        if (!PrepareMemory(planned[i], files[i])) {
            usageError = place + *usageError;
            return false;
        }
    }
    return true;
}

bool Session::PrepareMemory(const Command& command, MemoryFiles& prepared) {
    const CommandRow* row = FindCommand(command.name);
    const FileUse file = row != nullptr ? row->file : FileUse::None;
    if (ReadsFile(command) && command.text == "-" && options.script && *options.script == "-") {
        usageError = command.name + " -: standard input is the script";
        return false;
    }
    if (file == FileUse::Replays) {
        // Read and understood before the bus, as a script is.
        Result<ReplayPlan> plan = LoadReplayLog(command.text);
        if (!plan) {
            usageError = plan.Error();
            return false;
        }
        prepared.replay = plan.Take();
    } else if (file == FileUse::Reads) {
        // Read once, here: a pipe or FIFO gives its bytes only once.
        Result<MemoryImage> image =
            LoadMemoryImage(command.text, options.memory->size, options.format, options.offset);
        if (!image) {
            usageError = image.Error();
            return false;
        }
        prepared.image = image.Take();
    } else if (file == FileUse::Writes && command.text == "-") {
        rawOutput = true;
    } else if (file == FileUse::Writes) {
        // Opened once, here, and kept: a FIFO's reader sees one writer.
        Result<std::unique_ptr<OutputFile>> output =
            OutputFile::Open(command.text, MemoryOutputGuards());
        if (!output) {
            usageError =
                "cannot write memory file '" + ShownName(command.text) + "': " + output.Error();
            return false;
        }
        prepared.output = output.Take();
        RemoveOnAbruptExit(prepared.output->Temporary().c_str());
    }
    return true;
}

Session::MemoryFiles::~MemoryFiles() {
    if (output != nullptr) {
        EndTemporary(output->Temporary(), [this] { output.reset(); });
    }
}

void Session::RunBusScan() {
    if (!options.noScan) {
        RunCommand([this] { commands.OnBnClickedSearch(); });
    }
}

void Session::SetStatusText(const std::string& text) {
    if (text != status) {
        status = text;
        Err("Status: " + text);
    }
}

DeviceSelectionResult Session::RunDeviceSelection(int deviceIndex) {
    // The dialog is in memory: the whole selection, --adapter's choice
    // included, runs on the worker.
    DeviceSelectionResult result;
    RunCommand([&] {
        result = RunMemoryDeviceSelection(
            library, relayedMessages, deviceIndex,
            [this](MemoryDeviceDialog& dialog) { return ChooseEntry(dialog); }, naming);
    });
    return result;
}

bool Session::ChooseEntry(MemoryDeviceDialog& dialog) {
    const AdapterChoice choice =
        ChooseAdapter(dialog.devices, options.adapter, options.library.i2cDev);
    if (!choice.error.empty()) {
        usageError = choice.error;
        return false;
    }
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
    if (!scriptCommands) {
        scriptCommands.emplace(script, *options.script, [this](const Command& command) {
            return CheckScriptLine(command, ScriptContextOf(options));
        });
    }
    std::optional<Command> command = scriptCommands->Next();
    if (command) {
        checking = checking || AsksCheck(*command);
    } else if (!scriptCommands->Error().empty()) {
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
    const bool isPlanned = !planned.empty() && notAfter(planned.data(), &command) &&
                           notAfter(&command, &planned.back());
    running = isPlanned ? &files[static_cast<size_t>(&command - planned.data())] : nullptr;
    CommandOutcome outcome = Dispatch(*this, command);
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

CommandOutcome Session::Replay(const Command& command) {
    checking = true;
    MemoryFiles streamed;
    MemoryFiles& prepared = running != nullptr ? *running : streamed;
    if (!prepared.replay && !PrepareMemory(command, prepared)) {
        usageError = terminal.place + *usageError;
        return {};
    }
    const std::string place = terminal.place;
    const std::string logName = ShownName(command.text);
    CommandOutcome outcome;
    int skipped = 0;
    RunCommand([&] {
        LogReplay replay(adapter, relayedForm, relayedMessages);
        const LogReplay::Run run{*prepared.replay, logName, options.stopOnError,
                                 [&](const CheckResult& check) {
                                     runner.Post([this, place, check] { Checked(place, check); });
                                 },
                                 nullptr};
        outcome = replay.Replay(run, skipped);
    });
    if (const std::string note = SkippedNote(logName, skipped); !note.empty()) {
        Err("Note: " + place + note);
    }
    return outcome;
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

// The register and transfer commands are the window scripts' own, run on the
// worker; what they print follows their rows to standard output.
CommandOutcome Session::OnHost(CommandOutcome (BusScriptHost::*run)(const Command&),
                               const Command& command) {
    CommandOutcome outcome;
    RunCommand([&] {
        BusScriptHost host({adapter,
                            relayedForm,
                            relayedMessages,
                            commands,
                            [this](const std::string& line) { runner.Post([line] { Out(line); }); },
                            {},
                            {},
                            naming.firstProbed,
                            naming.lastProbed,
                            options.regBytes,
                            options.readback,
                            options.addresses == AddressForm::SevenBit ? AddressNaming::SevenBit
                                                                       : AddressNaming::EightBit});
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

// The scan, then the grid i2cdetect -y prints (and with --explain, what
// commonly sits at each address found).
CommandOutcome Session::Map(const Command&) {
    const CommandOutcome outcome = RunOnWorker(&BusCommands::Search);
    // The library of the kernel's buses makes no probe outside 0x08-0x77.
    const BusMap map = commands.LastScan(naming.firstProbed, naming.lastProbed);
    std::string grid = BusMapGrid(map);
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
    const std::string& given = command.text;
    if (options.noScan) {
        // No scan made the list: the address goes into it, as a scan would
        // have put it there.
        const Result<uint8_t> address = UnscannedAddress(given, ScriptContextOf(options));
        if (address) {
            const std::string entry = FormatAddress(*address);
            const auto found = std::find(form.slaves.begin(), form.slaves.end(), entry);
            if (found == form.slaves.end()) {
                form.AddSlave(entry);
            }
            form.SelectSlave(static_cast<int>(
                std::find(form.slaves.begin(), form.slaves.end(), entry) - form.slaves.begin()));
            commands.OnCbnSelchangeSlave();
            return {};
        }
    }
    std::string text = given;
    if (options.addresses == AddressForm::SevenBit) {
        // The entries keep their 8-bit texts: 0x50 selects "0xA0". What is no
        // 7-bit address names no entry.
        const std::optional<unsigned> value = SelectValue(given, ScriptContextOf(options));
        text = value ? FormatAddress(static_cast<uint8_t>(*value << 1)) : std::string();
    }
    for (size_t i = 0; i < form.slaves.size() && !text.empty(); ++i) {
        if (strcasecmp(form.slaves[i].c_str(), text.c_str()) == 0) {
            form.SelectSlave(static_cast<int>(i));
            commands.OnCbnSelchangeSlave();
            return {};
        }
    }
    // Nothing stays selected: what follows must not reach the slave selected
    // before.
    form.SelectSlave(-1);
    terminal.ShowMessage("The slave list has no entry " + ShownText(given) + ".", kErrorCaption,
                         MessageIcon::Error, MessageButtons::Ok);
    CommandOutcome outcome;
    outcome.messages = 1;
    return outcome;
}

std::vector<std::string> OutputGuards(const Options& options) {
    std::vector<std::string> inputs;
    if (options.script && *options.script != "-") {
        inputs.push_back(*options.script);
    }
    if (!options.library.benchFile.empty()) {
        inputs.push_back(options.library.benchFile);
    }
    // Files the run reads, and the buses it drives.
    for (const Command& command : options.commands) {
        if (ReadsFile(command) && command.text != "-") {
            inputs.push_back(command.text);
        }
    }
    if (options.library.i2cDev) {
        for (const std::string& bus : i2cdev::BusPaths()) {
            inputs.push_back(bus);
        }
    }
    return inputs;
}

std::vector<std::string> Session::MemoryOutputGuards() const {
    std::vector<std::string> guards = OutputGuards(options);
    if (options.log) {
        guards.push_back(*options.log);
    }
    return guards;
}

CommandOutcome Session::MemoryRead(const Command& command) {
    return RunMemory(command, [this](uint8_t slave, const MemoryFiles&) {
        return memory.Read(*options.memory, slave);
    });
}

CommandOutcome Session::MemoryWrite(const Command& command) {
    return RunMemory(command, [this](uint8_t slave, const MemoryFiles& files) {
        return memory.Write(*options.memory, slave, *files.image);
    });
}

CommandOutcome Session::MemoryVerify(const Command& command) {
    std::optional<MemoryOutcome> verified;
    CommandOutcome outcome =
        RunMemory(command, [this, &verified](uint8_t slave, const MemoryFiles& files) {
            MemoryOutcome done = memory.Verify(*options.memory, slave, *files.image);
            verified = done;
            verified->bytes.clear();
            return done;
        });
    if (!verified || verified->cancelled) {
        return outcome;  // nothing was compared
    }
    // A verify is a check of the board: in the verdict and the report.
    CheckResult check;
    check.name = terminal.place + "mem-verify " + ShownText(command.text);
    if (verified->differing > 0) {
        check.failure = "the memory differs from the file first at " +
                        FormatMemoryAddress(verified->firstDifference) + " (" +
                        std::to_string(verified->differing) +
                        (verified->differing == 1 ? " byte differs)" : " bytes differ)");
    } else if (!verified->ok) {
        check.failure = "the memory could not be read to compare";
    }
    ++(check.failure.empty() ? outcome.checksPassed : outcome.checksFailed);
    Report(check);  // its message box has said what differs
    return outcome;
}

CommandOutcome Session::MemoryFill(const Command& command) {
    const uint8_t fill = FillByte(command.text).value_or(0xFF);
    return RunMemory(command, [this, fill](uint8_t slave, const MemoryFiles&) {
        return memory.Fill(*options.memory, slave, fill);
    });
}

CommandOutcome Session::MemoryBlank(const Command& command) {
    return RunMemory(command, [this](uint8_t slave, const MemoryFiles&) {
        return memory.Blank(*options.memory, slave);
    });
}

CommandOutcome Session::RunMemory(const Command& command, const MemoryTask& task) {
    CommandOutcome result;
    if (!options.memory) {
        usageError = command.name + " needs --memory PART";
        return result;
    }
    MemoryFiles streamed;
    MemoryFiles& prepared = running != nullptr ? *running : streamed;
    const CommandRow* row = FindCommand(command.name);
    const bool reading = row != nullptr && row->file == FileUse::Writes;
    const bool toOutput = reading && command.text == "-";
    // A streamed script's files are taken as its lines come.
    if (!prepared.image && !prepared.output && !toOutput && !PrepareMemory(command, prepared)) {
        usageError = terminal.place + *usageError;
        return result;
    }
    rawOutput = rawOutput || toOutput;
    std::optional<MemoryOutcome> outcome;
    RunCommand([&] {
        if (const std::optional<uint8_t> slave = commands.SlaveForRead(result)) {
            outcome = task(*slave, prepared);
        }
    });
    if (!outcome) {
        return result;  // no slave selected: Read's message said so
    }
    result.messages += outcome->messages;
    Err(outcome->summary);
    if (toOutput && outcome->ok) {
        OutBytes(std::string(outcome->bytes.begin(), outcome->bytes.end()));
    } else if (reading && outcome->ok) {
        EndTemporary(prepared.output->Temporary(), [&] {
            const Result<void> saved =
                SaveMemoryFile(*prepared.output, command.text, outcome->bytes, options.format);
            if (!saved) {
                usageError =
                    "cannot write memory file '" + ShownName(command.text) + "': " + saved.Error();
            }
            prepared.output.reset();
        });
    }
    return result;
}
