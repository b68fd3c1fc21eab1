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
#include "connection/MemoryDeviceDialog.h"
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
    if (outputFailure.load() != 0) {
        return;  // nobody reads what would follow
    }
    std::fflush(stderr);
    errno = 0;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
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
    Err("Error: " + text);
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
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
    // A script that is wrong from its first command is found before the bus
    // is touched.
    if (script != nullptr) {
        firstCommand = NextScriptCommand(*script);
        if (usageError) {
            Err("talbus-cli: " + *usageError);
            return kExitUsage;
        }
    }
    // Memory files given as arguments are checked before the bus is touched.
    for (const Command& command : options.commands) {
        std::string error;
        if ((command.name == "mem-write" || command.name == "mem-verify") &&
            !LoadMemoryImage(command.text, options.memory->size, error)) {
            Err("talbus-cli: " + error);
            return kExitUsage;
        }
        if (command.name == "mem-read" && !OutputFile::Open(command.text, error, Inputs())) {
            Err("talbus-cli: cannot write memory file '" + ShownName(command.text) + "': " + error);
            return kExitUsage;
        }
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

// The entry --adapter names, or the only one; several without a choice, or a
// position the list lacks, is a usage error.
// The serial in a device list entry: "QVX-H - SIM00002 (Rev.: 2010)" holds
// SIM00002, a kernel bus's "i2c-7 (CP2112 SMBus Bridge)" its device name.
namespace {

std::string EntrySerial(const std::string& entry) {
    const size_t dash = entry.find(" - ");
    const size_t start = dash == std::string::npos ? 0 : dash + 3;
    const size_t end = entry.find(" (", start);
    return entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string ListedEntries(MemoryDeviceDialog& dialog) {
    std::string list;
    for (int i = 0; i < dialog.DeviceCount(); ++i) {
        list += "\n  " + std::to_string(i) + ": " + dialog.DeviceText(i);
    }
    return list;
}

}  // namespace

bool Session::ChooseEntry(MemoryDeviceDialog& dialog) {
    const int count = dialog.DeviceCount();
    if (options.adapterSerial) {
        int chosen = -1;
        for (int i = 0; i < count && chosen < 0; ++i) {
            if (strcasecmp(EntrySerial(dialog.DeviceText(i)).c_str(),
                           options.adapterSerial->c_str()) == 0) {
                chosen = i;
            }
        }
        if (chosen < 0) {
            usageError = "--adapter " + ShownText(*options.adapterSerial) +
                         ": the device list has no such adapter:" + ListedEntries(dialog);
            return false;
        }
        dialog.SelectDevice(chosen);
    } else if (options.adapter) {
        if (*options.adapter >= count) {
            usageError = "--adapter " + std::to_string(*options.adapter) +
                         ": the device list has " + std::to_string(count) +
                         (count == 1 ? " entry" : " entries");
            return false;
        }
        dialog.SelectDevice(*options.adapter);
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
    Out(line);
    if (log != nullptr) {
        log->Write(LogRowLine(form.log, row, LogFormat::Csv));
    }
    // Printed and logged, the row is kept no longer: a long script runs in
    // flat memory.
    form.log.Clear();
}

void Session::RunCommands(ScriptReader* script) {
    if (script == nullptr) {
        for (const Command& command : options.commands) {
            const int before = terminal.count;
            Execute(command);
            if (!GoOn(before)) {
                return;
            }
        }
        return;
    }
    std::optional<Command> command = std::move(firstCommand);
    while (command) {
        const int before = terminal.count;
        Execute(*command);
        if (!GoOn(before)) {
            return;
        }
        command = NextScriptCommand(*script);
    }
}

bool Session::GoOn(int messagesBefore) const {
    return !stop && !usageError && !(options.stopOnError && terminal.count > messagesBefore);
}

std::string Session::ScriptPlace() const {
    const std::string name = *options.script == "-" ? "standard input" : ShownName(*options.script);
    return name + " line " + std::to_string(scriptLines) + ": ";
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
            usageError = ScriptPlace() + "longer than 1 MiB";
            return std::nullopt;
        }
        if (read == ScriptReader::Result::Failed) {
            usageError =
                "cannot read script '" + ShownName(*options.script) + "': " + script.ReadError();
            return std::nullopt;
        }
        std::string error;
        std::optional<Command> command = ParseLine(line, error);
        if (!error.empty()) {
            usageError = ScriptPlace() + error;
            return std::nullopt;
        }
        if (command) {
            return command;
        }
    }
}

void Session::Execute(const Command& command) {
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
        RunMemory(command);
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
    if (options.sevenBit) {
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
    terminal.ShowMessage("The slave list has no entry " + ShownText(given) + ".", kErrorCaption,
                         MessageIcon::Error, MessageButtons::Ok);
}

std::vector<std::string> Session::Inputs() const {
    std::vector<std::string> inputs;
    for (const std::optional<std::string>& path : {options.script, options.log}) {
        if (path && *path != "-") {
            inputs.push_back(*path);
        }
    }
    if (!options.library.benchFile.empty()) {
        inputs.push_back(options.library.benchFile);
    }
    return inputs;
}

void Session::RunMemory(const Command& command) {
    if (!options.memory) {
        usageError = command.name + " needs --memory PART";
        return;
    }
    const MemoryLayout& layout = *options.memory;
    const bool reading = command.name == "mem-read";
    std::string error;
    std::unique_ptr<OutputFile> out;
    std::optional<MemoryImage> image;
    if (reading) {
        out = OutputFile::Open(command.text, error, Inputs());
        if (out == nullptr) {
            usageError = "cannot write memory file '" + ShownName(command.text) + "': " + error;
            return;
        }
    } else {
        image = LoadMemoryImage(command.text, layout.size, error);
        if (!image) {
            usageError = error;
            return;
        }
    }
    std::optional<MemoryOutcome> outcome;
    RunCommand([&] {
        if (!commands.TakeSlaveForRead()) {
            return;
        }
        const uint8_t slave = adapter.slaveAddress;
        outcome = reading                       ? memory.Read(layout, slave)
                  : command.name == "mem-write" ? memory.Write(layout, slave, *image)
                                                : memory.Verify(layout, slave, *image);
    });
    if (!outcome) {
        return;  // no slave selected: Read's message said so
    }
    Err(outcome->summary);
    if (reading && outcome->ok) {
        out->Write(MemoryFileText(command.text, outcome->bytes));
        if (!out->Commit(error)) {
            usageError = "cannot write memory file '" + ShownName(command.text) + "': " + error;
        }
    }
}
