// talbus-cli: one connection to an adapter, run the way the window runs it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus/BusCommands.h"
#include "bus/MemoryBusForm.h"
#include "connection/Connection.h"
#include "connection/LibraryChoice.h"
#include "connection/MemoryDeviceDialog.h"
#include "device/I2CAdapter.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitMessage = 1;
constexpr int kExitUsage = 2;
// A script line longer than this is refused rather than held in memory.
constexpr size_t kMaxScriptLine = 1u << 20;

constexpr const char* kUsage =
    R"(Usage: talbus-cli [--sim | --bench FILE | --qvxlink PATH] [--adapter N] [--speed TEXT]
                  [--script FILE] [COMMAND ...]

Runs one connection to a Quorvex I2C adapter the way the Talbus window does:
the device search, Connect with its bus scan, the commands in order, then
Disconnect.

Options:
  --sim            use the built-in simulated bench
  --bench FILE     use the simulated bench described in FILE (JSON)
  --qvxlink PATH   load the device library at PATH
                   (default: $TALBUS_QVXLINK, else libqvxlink.so from the system)
  --adapter N      use device list entry N, counted from 0 (default: the only entry)
  --speed TEXT     "10 kBit/s", "50 kBit/s", "100 kBit/s" (default), "400 kBit/s"
                   or "1 MBit/s"
  --script FILE    read the commands from FILE, one per line ("-": standard input)
  --help           show this help

Commands:
  scan             search the bus for slaves
  select TEXT      select the slave list entry TEXT, e.g. 0xA0
  write TEXT       send the hex bytes TEXT to the selected slave, e.g. "00 12 34"
  read TEXT        read TEXT bytes from the selected slave
  history          print the history list, top first

Standard output gets every transfer log row, its three cells separated by tabs
(an empty line for a separator row) and the history lines. Standard error gets
every message box as "Error: TEXT" and each change of the status as
"Status: TEXT". Exit status: 0 when no message box was shown, 1 when one was,
2 for a usage error (a script that cannot be read or holds a line over 1 MiB
included) or a bench or library that cannot be loaded.

Example:
  talbus-cli --sim --adapter 0 write "00 de ad be ef" write "00" read 4 history
)";

void Out(const std::string& line) {
    std::fflush(stderr);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Err(const std::string& line) {
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

struct UsageError {
    std::string text;
};

struct Command {
    std::string name;
    std::string text;
};

struct Options {
    LibraryOptions library;
    int libraryChoices = 0;
    std::optional<int> adapter;
    int speed = kDefaultSpeedPosition;
    std::optional<std::string> script;
    std::vector<Command> commands;
    bool help = false;
};

bool TakesText(const std::string& name) {
    return name == "select" || name == "write" || name == "read";
}

bool IsCommand(const std::string& name) {
    return TakesText(name) || name == "scan" || name == "history";
}

std::optional<int> ParseIndex(const std::string& text) {
    if (text.empty() || text.size() > 6) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<int> SpeedPosition(const std::string& text) {
    for (int i = 0; i < kSpeedEntryCount; ++i) {
        if (text == kSpeedEntries[i]) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<UsageError> ParseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) {
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--sim") {
            options.library.sim = true;
            ++options.libraryChoices;
        } else if (arg == "--bench" || arg == "--qvxlink") {
            if (!value(text) || text.empty()) {
                return UsageError{arg + " needs a file name"};
            }
            (arg == "--bench" ? options.library.benchFile : options.library.qvxlinkPath) = text;
            ++options.libraryChoices;
        } else if (arg == "--adapter") {
            if (!value(text) || !(options.adapter = ParseIndex(text))) {
                return UsageError{"--adapter needs a list position: 0, 1, ..."};
            }
        } else if (arg == "--speed") {
            std::optional<int> position;
            if (!value(text) || !(position = SpeedPosition(text))) {
                return UsageError{
                    "--speed must be one of \"10 kBit/s\", \"50 kBit/s\", \"100 kBit/s\", "
                    "\"400 kBit/s\", \"1 MBit/s\""};
            }
            options.speed = *position;
        } else if (arg == "--script") {
            if (!value(text) || text.empty()) {
                return UsageError{"--script needs a file name, or - for standard input"};
            }
            options.script = text;
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError{"unknown option " + arg};
        } else if (IsCommand(arg)) {
            Command command{arg, {}};
            if (TakesText(arg) && !value(command.text)) {
                return UsageError{arg + " needs a text"};
            }
            options.commands.push_back(command);
        } else {
            return UsageError{"unknown command '" + arg + "'"};
        }
    }
    if (options.libraryChoices > 1) {
        return UsageError{"--sim, --bench and --qvxlink exclude each other"};
    }
    if (options.script && !options.commands.empty()) {
        return UsageError{"give the commands either as arguments or with --script, not both"};
    }
    return std::nullopt;
}

// A script line: the command word, then everything after the blank or tab
// that ends it.
std::optional<Command> ParseLine(std::string line, std::string& error) {
    while (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') {
        return std::nullopt;
    }
    const size_t end = line.find_first_of(" \t", start);
    Command command{line.substr(start, end == std::string::npos ? std::string::npos : end - start),
                    end == std::string::npos ? std::string() : line.substr(end + 1)};
    if (!IsCommand(command.name)) {
        error = "unknown command '" + command.name + "'";
    } else if (!TakesText(command.name) && !command.text.empty() &&
               command.text.find_first_not_of(" \t") != std::string::npos) {
        error = command.name + " takes no text";
    }
    return command;
}

// The script's lines, read straight from its file descriptor so that a read
// error is seen as one, never taken for the end of the script.
class ScriptReader {
public:
    enum class Result { Line, End, TooLong, Failed };

    explicit ScriptReader(int fd) : fd(fd) {}
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;
    ~ScriptReader() {
        if (fd > STDIN_FILENO) {
            ::close(fd);
        }
    }

    // Opens a script file; a folder or a file that cannot be opened gives an
    // error text instead.
    static std::unique_ptr<ScriptReader> Open(const std::string& path, std::string& error) {
        if (path == "-") {
            return std::make_unique<ScriptReader>(STDIN_FILENO);
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open script '" + path + "': " + std::strerror(errno);
            return nullptr;
        }
        auto reader = std::make_unique<ScriptReader>(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            error = "cannot read script '" + path + "': it is a folder";
            return nullptr;
        }
        return reader;
    }

    // The next line without its line feed, of at most kMaxScriptLine bytes.
    Result Next(std::string& line) {
        line.clear();
        for (;;) {
            if (pos == filled) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    readError = std::strerror(errno);
                    return Result::Failed;
                }
                if (n == 0) {
                    return line.empty() ? Result::End : Result::Line;
                }
                pos = 0;
                filled = static_cast<size_t>(n);
            }
            const char c = buffer[pos++];
            if (c == '\n') {
                return Result::Line;
            }
            if (line.size() == kMaxScriptLine) {
                return Result::TooLong;
            }
            line += c;
        }
    }

    const std::string& ReadError() const { return readError; }

private:
    int fd;
    char buffer[65536];
    size_t pos = 0;
    size_t filled = 0;
    std::string readError;
};

class Terminal : public MessagePort {
public:
    bool shown = false;
    MessageAnswer ShowMessage(const std::string& text, const std::string&, MessageIcon,
                              MessageButtons buttons) override {
        shown = true;
        Err("Error: " + text);
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
};

class Session : public ConnectionForm {
public:
    Session(const Options& options, const QvxFunctions& library)
        : options(options),
          library(library),
          adapter(library),
          form(terminal),
          commands(adapter, form),
          connection(adapter, *this) {
        form.rowAppended = [this](size_t row) { PrintRow(row); };
    }

    int Run(ScriptReader* script) {
        connection.OnInitialUpdate();
        connection.OnConnect();
        if (usageError) {
            Err("talbus-cli: " + *usageError);
            return kExitUsage;
        }
        if (connection.IsConnected()) {
            RunCommands(script);
            connection.OnDisconnect();
        }
        if (usageError) {
            Err("talbus-cli: " + *usageError);
            return kExitUsage;
        }
        return terminal.shown ? kExitMessage : kExitOk;
    }

    void SetStatusText(const std::string& text) override {
        if (text != status) {
            status = text;
            Err("Status: " + text);
        }
    }
    void EnableAllControls(bool) override {}
    void RunBusScan() override { commands.OnBnClickedSearch(); }

    DeviceSelectionResult RunDeviceSelection(int deviceIndex) override {
        MemoryDeviceDialog dialog(terminal);
        DeviceDialogLogic logic(library, dialog, deviceIndex);
        logic.OnInitDialog();
        const int count = dialog.DeviceCount();
        if (options.adapter) {
            if (*options.adapter >= count) {
                usageError = "--adapter " + std::to_string(*options.adapter) +
                             ": the device list has " + std::to_string(count) +
                             (count == 1 ? " entry" : " entries");
                return logic.Result(false);
            }
            dialog.SelectDevice(*options.adapter);
        } else if (count > 1) {
            usageError = "the device list has " + std::to_string(count) +
                         " entries; choose one with --adapter N:";
            for (int i = 0; i < count; ++i) {
                *usageError += "\n  " + std::to_string(i) + ": " + dialog.DeviceText(i);
            }
            return logic.Result(false);
        }
        dialog.SelectSpeed(options.speed);
        logic.OnBnClickedOk();
        return logic.Result(dialog.ended.value_or(false));
    }

private:
    void PrintRow(size_t row) {
        if (form.log.KindOf(row) == TransferLog::Kind::Separator) {
            Out("");
            return;
        }
        Out(form.log.Cell(row, 0) + "\t" + form.log.Cell(row, 1) + "\t" + form.log.Cell(row, 2));
    }

    void RunCommands(ScriptReader* script) {
        if (script == nullptr) {
            for (const Command& command : options.commands) {
                Execute(command);
            }
            return;
        }
        std::string line;
        for (int number = 1;; ++number) {
            const ScriptReader::Result read = script->Next(line);
            if (read == ScriptReader::Result::End) {
                return;
            }
            const std::string where = "script line " + std::to_string(number) + ": ";
            if (read == ScriptReader::Result::TooLong) {
                usageError = where + "longer than 1 MiB";
                return;
            }
            if (read == ScriptReader::Result::Failed) {
                usageError = "cannot read script '" + *options.script + "': " + script->ReadError();
                return;
            }
            std::string error;
            const std::optional<Command> command = ParseLine(line, error);
            if (!error.empty()) {
                usageError = where + error;
                return;
            }
            if (command) {
                Execute(*command);
            }
        }
    }

    void Execute(const Command& command) {
        if (command.name == "scan") {
            commands.OnBnClickedSearch();
        } else if (command.name == "select") {
            Select(command.text);
        } else if (command.name == "write") {
            form.writeText = command.text;
            commands.OnBnClickedSend();
        } else if (command.name == "read") {
            form.countText = command.text;
            commands.OnBnClickedRead();
        } else if (command.name == "history") {
            for (const std::string& line : form.history) {
                Out("History:\t" + line);
            }
        }
    }

    void Select(const std::string& text) {
        for (size_t i = 0; i < form.slaves.size(); ++i) {
            if (strcasecmp(form.slaves[i].c_str(), text.c_str()) == 0) {
                form.SelectSlave(static_cast<int>(i));
                commands.OnCbnSelchangeSlave();
                return;
            }
        }
        terminal.ShowMessage("The slave list has no entry " + text + ".", kErrorCaption,
                             MessageIcon::Error, MessageButtons::Ok);
    }

    const Options& options;
    const QvxFunctions& library;
    Terminal terminal;
    I2CAdapter adapter;
    MemoryBusForm form;
    BusCommands commands;
    Connection connection;
    std::string status = kStatusNone;
    std::optional<std::string> usageError;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<UsageError> error = ParseArguments(argc, argv, options)) {
        Err("talbus-cli: " + error->text);
        Err("Try 'talbus-cli --help'.");
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }

    std::unique_ptr<ScriptReader> script;
    if (options.script) {
        std::string error;
        script = ScriptReader::Open(*options.script, error);
        if (script == nullptr) {
            Err("talbus-cli: " + error);
            return kExitUsage;
        }
    }

    LibraryChoice choice = ChooseLibrary(options.library);
    if (!choice.error.empty()) {
        Err("talbus-cli: " + choice.error);
        return kExitUsage;
    }
    Session session(options, choice.library.Functions());
    return session.Run(script.get());
}
