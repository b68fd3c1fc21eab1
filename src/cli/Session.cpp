#include "cli/Session.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "bus/BusMap.h"
#include "bus/FlagText.h"
#include "bus/HexText.h"
#include "bus/LogExport.h"
#include "bus/OutputFile.h"
#include "cli/ScriptReader.h"
#include "cli/Signals.h"
#include "connection/MemoryDeviceDialog.h"
#include "i2cdev/I2cDevLibrary.h"
#include "text/ShownText.h"

namespace {
std::atomic<bool>* outputStop = nullptr;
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
    ++count;
    Err("Error: " + place + text);
    return AsksQuestion(buttons) ? MessageAnswer::Yes : MessageAnswer::Ok;
}

Session::Session(const Options& options, const QvxFunctions& library, const std::atomic<bool>& stop,
                 OutputFile* log)
    : options(options),
      library(library),
      stop(stop),
      log(log),
      adapter(library),
      relayedForm(form, runner),
      relayedMessages(terminal, runner),
      commands(adapter, relayedForm, relayedMessages),
      memory(adapter, relayedForm, relayedMessages),
      connection(adapter, *this) {
    form.rowAppended = [this](size_t row) { PrintRow(row); };
    adapter.cancel = &stop;
}

void Session::RunCommand(CommandRunner::Task command) {
    runner.Run(std::move(command));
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
    if (!busUsed) {
        // What the search opened is closed, as the window does when it ends.
        RunCommand([this] { connection.OnFrameClosing(kCloseRequest, 0); });
    }
    if (usageError) {
        Err("talbus-cli: " + *usageError);
        return kExitUsage;
    }
    if (connection.IsConnected()) {
        if (!stop) {
            RunCommands(script);
        }
        RunCommand([this] { connection.ReleaseAdapters(); });
        connection.OnReleased();
    }
    if (usageError) {
        Err("talbus-cli: " + *usageError);
        return kExitUsage;
    }
    return terminal.shown ? kExitMessage : kExitOk;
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
        const std::string place =
            planned[i].line > 0 ? ScriptPlace(planned[i].line) : std::string();
        if (!PrepareMemory(planned[i], files[i])) {
            usageError = place + *usageError;
            return false;
        }
    }
    return true;
}

bool Session::PrepareMemory(const Command& command, MemoryFiles& prepared) {
    std::string error;
    if (command.name == "mem-write" || command.name == "mem-verify") {
        if (command.text == "-" && options.script && *options.script == "-") {
            usageError = command.name + " -: standard input is the script";
            return false;
        }
        // Read once, here: a pipe or FIFO gives its bytes only once.
        prepared.image = LoadMemoryImage(command.text, options.memory->size, error, options.format,
                                         options.offset);
        if (!prepared.image) {
            usageError = error;
            return false;
        }
    } else if (command.name == "mem-read" && command.text == "-") {
        rawOutput = true;
    } else if (command.name == "mem-read") {
        // Opened once, here, and kept: a FIFO's reader sees one writer.
        prepared.output = OutputFile::Open(command.text, error, MemoryOutputGuards());
        if (prepared.output == nullptr) {
            usageError = "cannot write memory file '" + ShownName(command.text) + "': " + error;
            return false;
        }
        RemoveOnAbruptExit(prepared.output->Temporary().c_str());
    }
    return true;
}

Session::MemoryFiles::~MemoryFiles() {
    if (output != nullptr) {
        KeepOnAbruptExit(output->Temporary().c_str());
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

namespace {

// The serial in a device list entry: "QVX-H - SIM00002 (Rev.: 2010)" holds
// SIM00002, a kernel bus's "i2c-7 (CP2112 SMBus Bridge)" its device name.
std::string EntrySerial(const std::string& entry) {
    const size_t dash = entry.find(" - ");
    const size_t start = dash == std::string::npos ? 0 : dash + 3;
    const size_t end = entry.find(" (", start);
    return entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The kernel's name for a bus's adapter: what its entry holds in parentheses.
std::string EntryAdapterName(const std::string& entry) {
    const size_t open = entry.find(" (");
    if (open == std::string::npos || entry.back() != ')') {
        return {};
    }
    return entry.substr(open + 2, entry.size() - open - 3);
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 6 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

std::string ListedEntries(MemoryDeviceDialog& dialog) {
    std::string list;
    for (int i = 0; i < dialog.DeviceCount(); ++i) {
        list += "\n  " + std::to_string(i) + ": " + dialog.DeviceText(i);
    }
    return list;
}

// The entry that --adapter's text names, -1 for none. A number is a list
// position, but on the kernel's buses the bus of that number, as i2c-tools
// counts them.
int FindEntry(MemoryDeviceDialog& dialog, const std::string& given, bool kernelBuses) {
    const int count = dialog.DeviceCount();
    if (AllDigits(given) && !kernelBuses) {
        const int position = std::stoi(given);
        return position < count ? position : -1;
    }
    std::string serial = AllDigits(given) ? "i2c-" + std::to_string(std::stoi(given)) : given;
    if (kernelBuses && serial.rfind("/dev/", 0) == 0) {
        serial.erase(0, 5);
    }
    for (int i = 0; i < count; ++i) {
        const std::string entry = dialog.DeviceText(i);
        if (strcasecmp(EntrySerial(entry).c_str(), serial.c_str()) == 0) {
            return i;
        }
    }
    for (int i = 0; i < count && kernelBuses && !AllDigits(given); ++i) {
        const std::string name = EntryAdapterName(dialog.DeviceText(i));
        if (!name.empty() && strcasecmp(name.c_str(), given.c_str()) == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace

bool Session::ChooseEntry(MemoryDeviceDialog& dialog) {
    const int count = dialog.DeviceCount();
    if (options.adapter) {
        const int chosen = FindEntry(dialog, *options.adapter, options.library.i2cDev);
        if (chosen < 0) {
            usageError =
                "--adapter " + ShownText(*options.adapter) +
                (count == 0 ? ": the device list is empty"
                            : ": the device list has no such adapter:" + ListedEntries(dialog));
            return false;
        }
        dialog.SelectDevice(chosen);
    } else if (count > 1) {
        usageError = "the device list has " + std::to_string(count) +
                     " entries; choose one with --adapter N:" + ListedEntries(dialog);
        return false;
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
    if (!rawOutput) {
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
        for (size_t i = 0; i < planned.size(); ++i) {
            const int before = terminal.count;
            Execute(planned[i], &files[i]);
            if (!GoOn(before)) {
                return;
            }
        }
        return;
    }
    std::optional<Command> command = std::move(firstCommand);
    while (command) {
        const int before = terminal.count;
        Execute(*command, nullptr);
        if (!GoOn(before)) {
            return;
        }
        command = NextScriptCommand(*script);
    }
}

bool Session::GoOn(int messagesBefore) const {
    return !stop && !usageError && !(options.stopOnError && terminal.count > messagesBefore);
}

std::string Session::ScriptPlace(int line) const {
    const std::string name = *options.script == "-" ? "standard input" : ShownName(*options.script);
    return name + " line " + std::to_string(line) + ": ";
}

std::optional<Command> Session::NextScriptCommand(ScriptReader& script) {
    std::string line;
    for (;;) {
        const ScriptReader::Result read = script.Next(line);
        if (read == ScriptReader::Result::End) {
            return std::nullopt;
        }
        ++scriptLines;
        if (read == ScriptReader::Result::TooLong) {
            usageError = ScriptPlace(scriptLines) + "longer than 1 MiB";
            return std::nullopt;
        }
        if (read == ScriptReader::Result::Failed) {
            usageError =
                "cannot read script '" + ShownName(*options.script) + "': " + script.ReadError();
            return std::nullopt;
        }
        std::string error;
        std::optional<Command> command = ParseLine(line, error);
        if (command && error.empty()) {
            command->line = scriptLines;
            error = CheckCommand(*command, options);
        }
        if (!error.empty()) {
            usageError = ScriptPlace(scriptLines) + error;
            return std::nullopt;
        }
        if (command) {
            return command;
        }
    }
}

void Session::Execute(const Command& command, MemoryFiles* prepared) {
    // What a message says while a script line runs names the line.
    terminal.place = command.line > 0 ? ScriptPlace(command.line) : std::string();
    ExecuteHere(command, prepared);
    terminal.place.clear();
}

void Session::ExecuteHere(const Command& command, MemoryFiles* prepared) {
    if (command.name == "scan") {
        RunCommand([this] { commands.OnBnClickedSearch(); });
    } else if (command.name == "map") {
        Map();
    } else if (command.name == "select") {
        Select(command.text);
    } else if (command.name == "write") {
        form.writeText = command.text;
        RunCommand([this] { commands.OnBnClickedSend(); });
    } else if (command.name == "read") {
        form.countText = command.text;
        RunCommand([this] { commands.OnBnClickedRead(); });
    } else if (command.name.rfind("mem-", 0) == 0) {
        MemoryFiles streamed;
        RunMemory(command, prepared != nullptr ? *prepared : streamed);
    } else if (command.name == "history") {
        for (const std::string& line : form.history) {
            Out("History:\t" + line);
        }
    }
}

void Session::Map() {
    RunCommand([this] { commands.OnBnClickedSearch(); });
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
}

void Session::Select(const std::string& given) {
    std::string text = given;
    if (options.addresses == AddressForm::SevenBit) {
        // The entries keep their 8-bit texts: 0x50 selects "0xA0".
        unsigned long value = 0;
        size_t used = 0;
        try {
            value = std::stoul(given, &used, 16);
        } catch (const std::exception&) {
            used = 0;
        }
        // What is no 7-bit address names no entry.
        text = used == given.size() && value >= 1 && value <= 0x7F
                   ? FormatAddress(static_cast<uint8_t>(value << 1))
                   : std::string();
    }
    for (size_t i = 0; i < form.slaves.size() && !text.empty(); ++i) {
        if (strcasecmp(form.slaves[i].c_str(), text.c_str()) == 0) {
            form.SelectSlave(static_cast<int>(i));
            commands.OnCbnSelchangeSlave();
            return;
        }
    }
    // Nothing stays selected: what follows must not reach the slave selected
    // before.
    form.SelectSlave(-1);
    terminal.ShowMessage("The slave list has no entry " + ShownText(given) + ".", kErrorCaption,
                         MessageIcon::Error, MessageButtons::Ok);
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
        if ((command.name == "mem-write" || command.name == "mem-verify") && command.text != "-") {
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

void Session::RunMemory(const Command& command, MemoryFiles& prepared) {
    if (!options.memory) {
        usageError = command.name + " needs --memory PART";
        return;
    }
    const MemoryLayout& layout = *options.memory;
    const std::string& name = command.name;
    const bool reading = name == "mem-read";
    const bool toOutput = reading && command.text == "-";
    // A streamed script's files are taken as its lines come.
    if (!prepared.image && !prepared.output && !toOutput && !PrepareMemory(command, prepared)) {
        usageError = terminal.place + *usageError;
        return;
    }
    rawOutput = rawOutput || toOutput;
    const uint8_t fill = name == "mem-fill" ? FillByte(command.text).value_or(0xFF) : 0xFF;
    std::optional<MemoryOutcome> outcome;
    RunCommand([&] {
        if (!commands.TakeSlaveForRead()) {
            return;
        }
        const uint8_t slave = adapter.slaveAddress;
        if (reading) {
            outcome = memory.Read(layout, slave);
        } else if (name == "mem-write") {
            outcome = memory.Write(layout, slave, *prepared.image);
        } else if (name == "mem-verify") {
            outcome = memory.Verify(layout, slave, *prepared.image);
        } else if (name == "mem-fill") {
            outcome = memory.Fill(layout, slave, fill);
        } else {
            outcome = memory.Blank(layout, slave);
        }
    });
    if (!outcome) {
        return;  // no slave selected: Read's message said so
    }
    Err(outcome->summary);
    if (toOutput && outcome->ok) {
        OutBytes(std::string(outcome->bytes.begin(), outcome->bytes.end()));
    } else if (reading && outcome->ok) {
        std::string error;
        prepared.output->Write(MemoryFileText(command.text, outcome->bytes, options.format));
        KeepOnAbruptExit(prepared.output->Temporary().c_str());
        if (!prepared.output->Commit(error)) {
            usageError = "cannot write memory file '" + ShownName(command.text) + "': " + error;
        }
        prepared.output.reset();
    }
}
