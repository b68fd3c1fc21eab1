#include "cli/Options.h"

#include <cctype>
#include <cstdint>

#include "text/ShownText.h"

namespace {

bool TakesText(const std::string& name) {
    return name == "select" || name == "write" || name == "read" || name == "mem-read" ||
           name == "mem-write" || name == "mem-verify";
}

// A command that cannot do without its text (write and read can: the window
// sends an empty entry too, and says what is wrong).
bool NeedsText(const std::string& name) {
    return TakesText(name) && name != "write" && name != "read";
}

bool IsCommand(const std::string& name) {
    return TakesText(name) || name == "scan" || name == "history" || name == "map";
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

std::string Quoted(const char* text) {
    return std::string("\"") + text + "\"";
}

// The speed entries as the help shows them: all but the last on the option's
// line, the default marked, the last one on the next.
std::string SpeedHelp() {
    std::string line = "  --speed TEXT     ";
    for (int i = 0; i + 1 < kSpeedEntryCount; ++i) {
        line += Quoted(kSpeedEntries[i].text) + (i == kDefaultSpeedPosition ? " (default)" : "") +
                (i + 2 < kSpeedEntryCount ? ", " : "");
    }
    return line + "\n                   or " + Quoted(kSpeedEntries[kSpeedEntryCount - 1].text) +
           "; also 10k, 50k, 100k, 400k, 1M (Hz, blanks and\n"
           "                   case as you like) or plain hertz (400000)\n";
}

std::string SpeedError() {
    std::string text = "--speed must be one of ";
    for (int i = 0; i < kSpeedEntryCount; ++i) {
        text += (i > 0 ? ", " : "") + Quoted(kSpeedEntries[i].text);
    }
    return text + " (or 10k, 50k, 100k, 400k, 1M, or the hertz)";
}

}  // namespace

std::optional<int> SpeedPosition(const std::string& text) {
    for (int i = 0; i < kSpeedEntryCount; ++i) {
        if (text == kSpeedEntries[i].text) {
            return i;
        }
    }
    // The usual short forms: digits, a k or M, "Hz", blanks anywhere between.
    std::string folded;
    for (char c : text) {
        if (c != ' ') {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    if (folded.size() > 2 && folded.compare(folded.size() - 2, 2, "hz") == 0) {
        folded.resize(folded.size() - 2);
    }
    uint64_t multiplier = 1;
    if (!folded.empty() && (folded.back() == 'k' || folded.back() == 'm')) {
        multiplier = folded.back() == 'k' ? 1000 : 1000000;
        folded.pop_back();
    }
    if (folded.empty() || folded.size() > 9 ||
        folded.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const uint64_t hertz = std::stoull(folded) * multiplier;
    for (int i = 0; i < kSpeedEntryCount; ++i) {
        if (kSpeedEntries[i].hertz == hertz) {
            return i;
        }
    }
    return std::nullopt;
}

std::string Usage() {
    return std::string("Usage: talbus-cli ") + kLibraryOptionsUsage +
           " [--adapter N|SERIAL] [--speed TEXT]\n"
           "                  [--script FILE] [--log FILE] [--explain] [--memory PART]\n"
           "                  [--7bit] [--stop-on-error] [COMMAND ...]\n"
           "\n"
           "Runs one connection to a Quorvex I2C adapter the way the Talbus window does:\n"
           "the device search, Connect with its bus scan, the commands in order, then\n"
           "Disconnect.\n"
           "\n"
           "Options:\n" +
           kLibraryOptionsHelp +
           "  --adapter N      use device list entry N, counted from 0 (default: the only "
           "entry)\n"
           "  --adapter SERIAL use the adapter with this serial (SIM00002; i2c-7 for a\n"
           "                   kernel bus)\n" +
           SpeedHelp() +
           "  --script FILE    read the commands from FILE, one per line (\"-\": standard input)\n"
           "  --log FILE       write the session's whole transfer log to FILE as CSV\n"
           "                   (header Typ,Flag,Data; written whole or not at all; never\n"
           "                   over the script or bench; untouched if no adapter connects)\n"
           "  --explain        add a fourth cell to each row: its Flag byte in words\n"
           "  --memory PART    the serial EEPROM that mem-read, mem-write and mem-verify act\n"
           "                   on: 24C01, 24C02, 24C04, 24C08, 24C16, 24C32, 24C64,\n"
           "                   24C128, 24C256, 24C512 (any case), or SIZE,PAGE,ADDRESS-BYTES\n"
           "  --7bit           select takes 7-bit addresses (select 0x50 picks 0xA0)\n"
           "  --stop-on-error  end the session at the first command that shows a message\n"
           "  --version        print the version\n"
           "  --help           show this help\n"
           "\n"
           "Commands:\n"
           "  scan             search the bus for slaves\n"
           "  map              scan, then print the addresses as i2cdetect -y lays them out\n"
           "                   (with --explain: what commonly sits at each one found)\n"
           "  select TEXT      select the slave list entry TEXT, e.g. 0xA0\n"
           "  write TEXT       send the hex bytes TEXT to the selected slave, e.g. \"00 12 34\"\n"
           "  read TEXT        read TEXT bytes from the selected slave\n"
           "  history          print the history list, top first\n"
           "  mem-read FILE    read the whole memory of the selected slave into FILE\n"
           "  mem-write FILE   program FILE into it: only the pages that differ, each write\n"
           "                   cycle waited out, what was written read back and compared\n"
           "  mem-verify FILE  compare the memory with FILE\n"
           "                   FILE is raw bytes from address 0, or Intel HEX when it ends\n"
           "                   in .hex (only the bytes its records name); mem-read writes it\n"
           "                   whole or not at all; a summary line goes to standard error\n"
           "\n"
           "Standard output gets every transfer log row, its three cells separated by tabs\n"
           "(an empty line for a separator row) and the history lines. Standard error gets\n"
           "every message box as \"Error: TEXT\" and each change of the status as\n"
           "\"Status: TEXT\". Exit status: 0 when no message box was shown, 1 when one was,\n"
           "2 for a usage error (a script that cannot be read or holds a line over 1 MiB\n"
           "included), a bench or library that cannot be loaded, a log or memory file that\n"
           "cannot be read or written; of several, the gravest: a signal, then 2, then 1.\n"
           "A memory write that fails or a verify that finds a difference shows a message.\n"
           "\n"
           "Ctrl+C (SIGINT), SIGTERM or SIGHUP cancels the running command at its next\n"
           "report, skips the rest, disconnects as usual and exits with 130, 143 or 129;\n"
           "a second Ctrl+C ends the program at once. Standard output that cannot be\n"
           "written ends the session the same way, with 2, or 141 when its reader went\n"
           "away. The history keeps its 1000 newest lines.\n"
           "\n"
           "Example:\n"
           "  talbus-cli --sim --adapter 0 write \"00 de ad be ef\" write \"00\" read 4 history\n";
}

std::optional<std::string> ParseArguments(const std::vector<std::string>& args, Options& options) {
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
        std::string error;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (TakeLibraryOption(args, i, options.library, error)) {
            if (!error.empty()) {
                return error;
            }
        } else if (arg == "--adapter") {
            if (!value(text) || text.empty()) {
                return "--adapter needs a list position (0, 1, ...) or an adapter's serial";
            }
            options.adapter = ParseIndex(text);
            if (!options.adapter) {
                options.adapterSerial = text;
            }
        } else if (arg == "--7bit") {
            options.sevenBit = true;
        } else if (arg == "--stop-on-error") {
            options.stopOnError = true;
        } else if (arg == "--speed") {
            std::optional<int> position;
            if (!value(text) || !(position = SpeedPosition(text))) {
                return SpeedError();
            }
            options.speed = *position;
        } else if (arg == "--log") {
            if (!value(text) || text.empty()) {
                return "--log needs a file name";
            }
            options.log = text;
        } else if (arg == "--explain") {
            options.explain = true;
        } else if (arg == "--memory") {
            if (!value(text)) {
                return "--memory needs a part (24C01 ... 24C512) or SIZE,PAGE,ADDRESS-BYTES";
            }
            options.memory = ParseMemoryLayout(text, error);
            if (!options.memory) {
                return "--memory: " + error;
            }
        } else if (arg == "--script") {
            if (!value(text) || text.empty()) {
                return "--script needs a file name, or - for standard input";
            }
            options.script = text;
        } else if (arg.rfind("--", 0) == 0) {
            return "unknown option " + ShownText(arg);
        } else if (IsCommand(arg)) {
            Command command{arg, {}};
            if (TakesText(arg) &&
                (!value(command.text) || (NeedsText(arg) && command.text.empty()))) {
                return arg + " needs a text";
            }
            options.commands.push_back(command);
        } else {
            return "unknown command '" + ShownText(arg) + "'";
        }
    }
    if (std::string error = LibraryOptionsError(options.library); !error.empty()) {
        return error;
    }
    if (options.script && !options.commands.empty()) {
        return "give the commands either as arguments or with --script, not both";
    }
    for (const Command& command : options.commands) {
        if (command.name.rfind("mem-", 0) == 0 && !options.memory) {
            return command.name + " needs --memory PART";
        }
    }
    return std::nullopt;
}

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
    // Blanks around the text are not part of it; a text of blanks only stays
    // what it is (for write, not the same as no text).
    const size_t first = command.text.find_first_not_of(" \t");
    if (first != std::string::npos) {
        const size_t last = command.text.find_last_not_of(" \t");
        command.text = command.text.substr(first, last - first + 1);
    }
    if (!IsCommand(command.name)) {
        error = "unknown command \"" + ShownText(command.name) + "\"";
    } else if (NeedsText(command.name) &&
               command.text.find_first_not_of(" \t") == std::string::npos) {
        error = command.name + " needs a text";
    } else if (!TakesText(command.name) && !command.text.empty() &&
               command.text.find_first_not_of(" \t") != std::string::npos) {
        error = command.name + " takes no text";
    }
    return command;
}
