/*
 * Turns the command line into Options and checks it before any command runs. ParseArguments goes
 * through the arguments once, storing options and gathering commands in their order. What depends
 * on the whole line follows the loop: the library options together, commands against --script, the
 * part descriptions, then each command against a ScriptContext. ReadChips has to run before that
 * context is made, since the context refers to the loaded parts and their bindings. Faults travel
 * back as message text, not as exceptions thrown here.
 */
#include "cli/Options.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "connection/AdapterChoice.h"
#include "script/ScriptEngine.h"
#include "text/Numbers.h"
#include "text/ShownText.h"

namespace {

std::string Quoted(const char* text) {
    return std::string("\"") + text + "\"";
}

// The speed entries as the help shows them: all but the last on the option's
// line, the default marked, the last one on the next.
std::string SpeedHelp() {
    std::string line = "  --speed TEXT     ";
    for (int i = 0; i + 1 < kSpeedEntryCount; ++i) {
        // The test on i + 2 leaves out the comma after the entry that ends this line: with four
        // entries i runs from 0 to 2, and i = 2 gets none.
        line += Quoted(kSpeedEntries[i].text) + (i == kDefaultSpeedPosition ? " (default)" : "") +
                (i + 2 < kSpeedEntryCount ? ", " : "");
    }
    // Needs a table of at least one entry, as the last one is read without a test.
    return line + "\n                   or " + Quoted(kSpeedEntries[kSpeedEntryCount - 1].text) +
           "; also 10k, 50k, 100k, 400k, 1M (Hz, blanks and\n"
           "                   case as you like) or plain hertz (400000)\n";
}

// The entries come from the same table as in SpeedHelp, so both follow a change to it. The short
// forms (10k, 50k and so on) are written out by hand in both places and have to be changed
// together.
std::string SpeedError() {
    std::string text = "--speed must be one of ";
    for (int i = 0; i < kSpeedEntryCount; ++i) {
        text += (i > 0 ? ", " : "") + Quoted(kSpeedEntries[i].text);
    }
    return text + " (or 10k, 50k, 100k, 400k, 1M, or the hertz)";
}

}  // namespace


// Only the library options, the speed entries and the command list are generated; the rest is
// fixed text, figures such as the 1000 history lines included. A new option therefore needs its
// lines here, a place in TakesValue or IsFlag, and a branch in ParseArguments.
std::string Usage() {
    return std::string("Usage: talbus-cli ") + LibraryOptionsUsage() +
           " [--adapter N|SERIAL] [--speed TEXT]\n"
           "                  [--script FILE] [--log FILE] [--explain] [--memory PART]\n"
           "                  [--format raw|ihex] [--offset ADDR] [--7bit | --8bit]\n"
           "                  [--stop-on-error] [--no-scan] [-q] [--readback]\n"
           "                  [--reg-bytes 1|2] [--replay FILE] [--junit FILE] [--pcap FILE]\n"
           "                  [--chip PART@ADDR ...] [--chips DIR]\n"
           "                  [COMMAND ...]\n"
           "\n"
           "Runs one connection to a Quorvex I2C adapter the way the Talbus window does:\n"
           "the device search, Connect with its bus scan, the commands in order, then\n"
           "Disconnect.\n"
           "\n"
           "Options:\n" +
           LibraryOptionsHelp() +
           "  --adapter N      use device list entry N, counted from 0 (default: the only "
           "entry);\n"
           "                   with --i2c-dev, N is the bus i2c-N, as i2cdetect -y N\n"
           "  --adapter SERIAL use the adapter with this serial (SIM00002); with --i2c-dev\n"
           "                   also i2c-7, /dev/i2c-7 or the kernel's name for the adapter\n" +
           SpeedHelp() +
           "  --script FILE    read the commands from FILE, one per line (\"-\": standard input)\n"
           "  --log FILE       write the session's whole transfer log to FILE as CSV\n"
           "                   (header Typ,Flag,Data; written whole or not at all; never\n"
           "                   over the script or bench; untouched if no adapter connects)\n"
           "  --pcap FILE      write every I2C message that reached the bus (probes too)\n"
           "                   to FILE as a capture Wireshark and tshark read (pcap,\n"
           "                   LINKTYPE_I2C_LINUX), with the same care as --log\n"
           "  --explain        add a fourth cell to each row: its Flag byte in words\n"
           "  --memory PART    the serial EEPROM that the mem- commands act on: 24C01,\n"
           "                   24C02, 24C04, 24C08, 24C16, 24C32, 24C64, 24C128, 24C256,\n"
           "                   24C512, 24C1024, 24M02 (any case; also the makers' names,\n"
           "                   24LC256, AT24C256, M24C64, ...), or SIZE,PAGE,ADDRESS-BYTES;\n"
           "                   name it exactly: a one-address-byte part (24C01-24C16) taken\n"
           "                   for a two-byte one gets the second address byte written\n"
           "  --format raw|ihex  how memory files are read and written (default: Intel HEX\n"
           "                   when the content is, and for .hex .ihx .ihex .eep written)\n"
           "  --offset ADDR    added to a memory file's addresses (0x100, -0x7000)\n"
           "  --7bit           select takes 7-bit addresses (select 0x50 picks 0xA0)\n"
           "  --8bit           select takes 8-bit addresses, as the slave list shows them;\n"
           "                   with --i2c-dev, a select that reads both ways needs one of\n"
           "                   the two\n"
           "  --stop-on-error  end the session at the first command that shows a message\n"
           "  --no-scan        connect without the scan; select then takes any address a\n"
           "                   probe reaches and puts it in the slave list\n"
           "  -q, --quiet      print no transfer log rows (--log still gets them): only\n"
           "                   what get, dump, map and history print\n"
           "  --readback       each set reads its register back; a difference is a message\n"
           "  --reg-bytes 1|2  register numbers of one byte (default) or two, high first\n"
           "  --chip PART@ADDR the part at a 7-bit address (lm75@0x48), for get NAME,\n"
           "                   set NAME VALUE and regs; repeatable\n"
           "  --chips DIR      part descriptions (*.json, docs/chips.md) beside those\n"
           "                   shipped and ~/.local/share/talbus/chips; repeatable\n"
           "  --replay FILE    run the command replay FILE: repeat a saved log and check\n"
           "                   that each read returns what it holds\n"
           "  --junit FILE     write the checks (each expect, each replayed read) to FILE\n"
           "                   as a JUnit XML report, whole or not at all\n"
           "  --usb-probe      list every USB device with a Quorvex product ID (any\n"
           "                   vendor): its interfaces and endpoints, and what --usb would\n"
           "                   use; what to send us when --usb finds no adapter\n"
           "  --version        print the version\n"
           "  --help           show this help\n"
           "Every option that takes a value also takes the form --option=value.\n"
           "\n"
           "Commands:\n" +
           CommandsHelp() +
           "\n"
           "A script file is read and checked whole before the bus is touched (standard\n"
           "input is run as it comes); one command a line, # starts a comment, a TEXT may\n"
           "stand in double quotes; a message shown while a line runs names its file and\n"
           "line. A failed check says where and how: \"Error: board.txt line 12: expected\n"
           "12 34 ?? 56, got 12 35 00 56 (byte 1)\"; with an expect or replay the run\n"
           "ends with \"Checks: N passed, M failed\" on standard error.\n"
           "\n"
           "Standard output gets every transfer log row, its three cells separated by tabs\n"
           "(an empty line for a separator row) and the history lines. Standard error gets\n"
           "every message box as \"Error: TEXT\" and each change of the status as\n"
           "\"Status: TEXT\". Exit status: 0 when no message box was shown and no check\n"
           "failed, 1 when one was or a check failed, 2 for a usage error (a script that\n"
           "cannot be read or holds a line over 1 MiB included), a bench or library that\n"
           "cannot be loaded, a log, report or memory file that cannot be read or written;\n"
           "of several, the gravest: a signal, then 2, then 1.\n"
           "A memory write that fails or a verify that finds a difference shows a message.\n"
           "\n"
           "Ctrl+C (SIGINT), SIGTERM or SIGHUP cancels the running command at its next\n"
           "report, skips the rest, disconnects as usual and exits with 130, 143 or 129;\n"
           "a second Ctrl+C ends the program at once. Standard output that cannot be\n"
           "written ends the session the same way, with 2, or 141 when its reader went\n"
           "away. The history keeps its 1000 newest lines.\n"
           "\n"
           "Without access to /dev/i2c-N, see PERMISSIONS in talbus-cli(1).\n"
           "\n"
           "Examples:\n"
           "  talbus-cli --sim --adapter 0 select 0xA0 write \"00 de ad be ef\" write \"00\" "
           "read 4\n"
           "  talbus-cli --i2c-dev --adapter i2c-1 map\n"
           "  talbus-cli --i2c-dev --adapter i2c-1 --7bit select 0x48 write 00 read 2\n"
           "  talbus-cli --i2c-dev --adapter i2c-1 --7bit --no-scan -q select 0x48 get \"0 w\"\n"
           "  talbus-cli --sim --adapter 0 -q select 0xA0 set \"0x10 0x5a\" dump\n"
           "  talbus-cli --sim --adapter 0 -q select 0xA0 write 00 read 2 expect \"?? ??\"\n";
}

namespace {

bool Among(const std::string& name, std::initializer_list<const char*> names) {
    // Compares whole names by content, case included, so a shortened option such as "--adap" does
    // not match.
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Options that take a value, so "--option=value" is split only for them.
bool TakesValue(const std::string& name) {
    // An option with a branch in ParseArguments but no entry here would still work as "--option
    // value", while "--option=value" would stay in one piece and match no branch. --bench,
    // --qvxlink and --usb-vendor have no branch there, so they are left to TakeLibraryOption.
    return Among(name, {"--adapter", "--speed", "--log", "--memory", "--script", "--bench",
                        "--qvxlink", "--format", "--offset", "--reg-bytes", "--junit", "--replay",
                        "--usb-vendor", "--pcap", "--chip", "--chips"});
}

bool IsFlag(const std::string& name) {
    // Serves only to refuse "--flag=value" with a fitting message. -h and -q are not listed
    // because the split looks only at arguments that begin with two dashes.
    return Among(name,
                 {"--help", "--version", "--sim", "--i2c-dev", "--usb", "--usb-probe", "--7bit",
                  "--8bit", "--stop-on-error", "--explain", "--no-scan", "--quiet", "--readback"});
}

}  // namespace

// Returns the message for the first fault met, or nothing when the whole line is accepted. After a
// fault `options` may be partly filled. A repeated single-valued option such as --log keeps its
// last value, while --chip, --chips and --replay add up. --help and --version only set their
// flags, so the rest of the line is still checked.
std::optional<std::string> ParseArguments(const std::vector<std::string>& given, Options& options) {
    // A copy, because splitting "--option=value" inserts an element.
    std::vector<std::string> args = given;
    for (size_t i = 0; i < args.size(); ++i) {
        // "--option=value" is "--option value"; a flag given a value is refused.
        size_t inlineValueAt = 0;
        if (args[i].rfind("--", 0) == 0) {
            const size_t equals = args[i].find('=');
            // Without an '=' `equals` is npos and the name is the whole argument; both tests below
            // ask for an '=' and leave such an argument alone.
            const std::string name = args[i].substr(0, equals);
            if (equals != std::string::npos && IsFlag(name)) {
                return name + " takes no value";
            }
            if (equals != std::string::npos && TakesValue(name)) {
                // "--speed=100k" becomes the two elements "--speed" and "100k". The value is cut
                // out before args[i] is shortened to the name. Only the first '=' splits, so
                // "--log=a=b.csv" names the file a=b.csv, and "--log=" inserts an empty value,
                // which the --log branch refuses.
                args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            args[i].substr(equals + 1));
                args[i] = name;
                // Never 0, since i + 1 is at least 1; 0 can therefore stand for "no inline value".
                inlineValueAt = i + 1;
            }
        }
        const std::string arg = args[i];
        // Moves `i` onto the value, so the loop does not read it again as an option or command.
        // The next argument is taken whatever it looks like, which is what lets "--offset -0x7000"
        // through. At the end of the line it returns false and leaves `i` and `out` alone.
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
        } else if (arg == "--usb-probe") {
            options.usbProbe = true;
        } else if (TakeLibraryOption(args, i, options.library, error)) {
            // A library option with a fault still counts as taken: it ends up in this branch and
            // not among the unknown options, and `error` carries the reason.
            if (!error.empty()) {
                return error;
            }
        } else if (arg == "--adapter") {
            if (!value(text) || text.empty()) {
                return "--adapter needs a list position (0, 1, ...), an adapter's serial or, "
                       "with --i2c-dev, a bus (7, i2c-7, /dev/i2c-7)";
            }
            options.adapter = text;
        } else if (arg == "--7bit" || arg == "--8bit") {
            const AddressForm form =
                arg == "--7bit" ? AddressForm::SevenBit : AddressForm::EightBit;
            // Default means that neither was given so far. The same one twice is accepted; only
            // two different ones clash.
            if (options.addresses != AddressForm::Default && options.addresses != form) {
                return "--7bit and --8bit exclude each other";
            }
            options.addresses = form;
        } else if (arg == "--stop-on-error") {
            options.stopOnError = true;
        } else if (arg == "--no-scan") {
            options.noScan = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--readback") {
            options.readback = true;
        } else if (arg == "--reg-bytes") {
            // Compared as text, so "01" or "0x1" is refused as well.
            if (!value(text) || (text != "1" && text != "2")) {
                return "--reg-bytes must be 1 or 2";
            }
            options.regBytes = text == "1" ? 1 : 2;
        } else if (arg == "--speed") {
            std::optional<int> position;
            // When the value is missing, || stops before SpeedPosition is called. The assignment
            // is tested for holding a position, not for being nonzero, so entry 0 is a valid
            // choice.
            if (!value(text) || !(position = SpeedPosition(text))) {
                return SpeedError();
            }
            options.speed = *position;
            // Keeps a speed that was asked for apart from one left alone, even where the two
            // positions are equal.
            options.speedGiven = true;
        } else if (arg == "--log") {
            if (!value(text) || text.empty()) {
                return "--log needs a file name";
            }
            options.log = text;
        } else if (arg == "--pcap") {
            if (!value(text) || text.empty()) {
                return "--pcap needs a file name";
            }
            options.pcap = text;
        } else if (arg == "--junit") {
            if (!value(text) || text.empty()) {
                return "--junit needs a file name";
            }
            options.junit = text;
        } else if (arg == "--replay") {
            if (!value(text) || text.empty()) {
                return "--replay needs a log file, as --log or Save Log As wrote it";
            }
            // Becomes an ordinary command at this point of the line, so it runs in order with the
            // commands around it. The flag is needed as well, because afterwards nothing in the
            // list tells it from a replay command typed as such.
            options.commands.push_back(Command{"replay", text});
            options.replayGiven = true;
        } else if (arg == "--explain") {
            options.explain = true;
        } else if (arg == "--memory") {
            if (!value(text)) {
                return "--memory needs a part (24C01 ... 24C512) or SIZE,PAGE,ADDRESS-BYTES";
            }
            Result<MemoryLayout> layout = ParseMemoryLayout(text);
            if (!layout) {
                return "--memory: " + layout.Error();
            }
            options.memory = layout.Take();
        } else if (arg == "--format") {
            if (!value(text) || (text != "raw" && text != "ihex")) {
                return "--format must be raw or ihex";
            }
            options.format = text == "raw" ? MemoryFormat::Raw : MemoryFormat::IntelHex;
        } else if (arg == "--offset") {
            std::optional<int64_t> offset;
            // As with --speed, presence is tested and not the number, so an offset of 0 passes.
            if (!value(text) || !(offset = SignedAddress(text))) {
                return "--offset needs an address, such as 0x100 or -0x7000";
            }
            options.offset = *offset;
        } else if (arg == "--chip") {
            // Only the '@' is checked here. The part and the address wait for ReadChips after the
            // loop, because a --chips folder that describes the part may come later on the line.
            if (!value(text) || text.find('@') == std::string::npos) {
                return "--chip needs PART@ADDR, such as lm75@0x48";
            }
            options.chipBindings.push_back(text);
        } else if (arg == "--chips") {
            if (!value(text) || text.empty()) {
                return "--chips needs a folder of part descriptions";
            }
            // The order is kept because it counts: a description read later takes the place of a
            // known part of the same name.
            options.chipFolders.push_back(text);
        } else if (arg == "--script") {
            if (!value(text) || text.empty()) {
                return "--script needs a file name, or - for standard input";
            }
            options.script = text;
        } else if (arg.rfind("--", 0) == 0) {
            return "unknown option " + ShownText(arg);
        } else if (const CommandRow* row = FindCommand(arg)) {
            Command command{arg, {}};
            const bool takes = row->text == TextUse::Takes || row->text == TextUse::Needs;
            // Both kinds need an argument to follow, and it is consumed even if it looks like a
            // command. An empty one (\"\" in the shell) is good enough for Takes but not for
            // Needs.
            if (takes &&
                (!value(command.text) || (row->text == TextUse::Needs && command.text.empty()))) {
                return arg + " needs a text";
            }
            // The next argument is looked at before it is consumed: if the row does not accept it
            // as a text, it stays in place and the loop reads it as the next option or command.
            // The size test must come first, as this command may be the last argument.
            if (row->text == TextUse::Optional && i + 1 < args.size() &&
                row->accepts(args[i + 1])) {
                command.text = args[++i];
            }
            options.commands.push_back(command);
        } else {
            return "unknown command '" + ShownText(arg) + "'";
        }
        // Catches a split-off value that no branch consumed. With "--speed=100k" at position 3 the
        // value sits at 4 and the --speed branch moves `i` to 4, so the test lets it pass. Had `i`
        // stayed at 3, the value would be read next as an argument of its own.
        if (inlineValueAt != 0 && i < inlineValueAt) {
            return arg + " takes no value";
        }
    }
    // Waits for the end of the loop because options that affect each other may stand in any order.
    if (std::string error = LibraryOptionsError(options.library); !error.empty()) {
        return error;
    }
    // Has to come before the general test below: --replay has put a command in the list, so that
    // test would also fire, with a message about commands the user never typed.
    if (options.script && options.replayGiven) {
        return "--replay with --script: put the line replay FILE in the script instead";
    }
    if (options.script && !options.commands.empty()) {
        return "give the commands either as arguments or with --script, not both";
    }
    // The descriptions are read only for a run that uses them: a start-up
    // stays as quick as i2cget's.
    if (!options.chipBindings.empty() || !options.chipFolders.empty() ||
        std::any_of(options.commands.begin(), options.commands.end(), NeedsParts)) {
        // Must precede the checks below, which look up the names of parts and registers in what it
        // loads.
        if (std::string error = ReadChips(options); !error.empty()) {
            return error;
        }
    }
    // Follows the commands in order, and sees each one only after CheckCommand has accepted it;
    // Finish then judges the sequence as a whole. With --script the list is empty here, so the
    // loop has nothing to check.
    ScriptShape shape;
    ScriptContext context = ScriptContextOf(options);
    for (const Command& command : options.commands) {
        std::string error = CheckCommand(command, context);
        // A part a chip command names is one the commands after it may name from.
        if (error.empty() && command.name == "chip") {
            // Added after the command's own check and before the next command is taken, so a name
            // used ahead of its chip command does not profit from it.
            context.named.push_back(FindChip(context.Chips(), command.text));
        }
        if (error.empty()) {
            error = shape.Take(command);
        }
        if (!error.empty()) {
            return error;
        }
    }
    if (std::string error = shape.Finish(); !error.empty()) {
        return error;
    }
    return std::nullopt;
}

// Picks out of the options what the command checks look at. The probed range depends on the kind
// of source, so the library options must be complete by now.
ScriptContext ScriptContextOf(const Options& options) {
    const ProbedRange probed = ProbedRangeOf(SourceOf(options.library).kind);
    ScriptContext context;
    context.memory = options.memory.has_value();
    context.kernelBuses = options.library.i2cDev;
    context.addresses = options.addresses;
    context.regBytes = options.regBytes;
    context.noScan = options.noScan;
    context.firstProbed = probed.first;
    context.lastProbed = probed.last;
    // A plain pointer that does not keep the descriptions alive: `options` has to outlast the
    // context, and a ReadChips call in between could leave it dangling. It is null when no
    // descriptions were read.
    context.chips = options.chips.get();
    context.bound = options.bound;
    return context;
}

// Loads the descriptions, then turns each PART@ADDR into an address and a pointer to its part.
// Returns an empty string on success, else the message. If loading fails, the earlier descriptions
// and bindings stay as they were; if a binding fails, the new descriptions are in place with the
// bindings before it.
std::string ReadChips(Options& options) {
    Result<std::vector<ChipDescription>> chips = LoadChips(options.chipFolders);
    if (!chips) {
        return chips.Error();
    }
    // In its final place before the first lookup, because the bindings point at elements of this
    // very vector. Being const, it cannot grow and move them.
    options.chips = std::make_shared<const std::vector<ChipDescription>>(chips.Take());
    // Any earlier bindings point into the vector just replaced, and keeping them would also make a
    // second call report its own addresses as taken.
    options.bound.clear();
    for (const std::string& binding : options.chipBindings) {
        // The last '@' divides the two, so a part's name may hold one itself: "a@b@0x48" gives
        // "a@b" and 0x48. ParseArguments has refused a binding without any.
        const size_t at = binding.rfind('@');
        const std::string part = binding.substr(0, at);
        const ChipDescription* chip = FindChip(*options.chips, part);
        if (chip == nullptr) {
            return "--chip " + ShownText(binding) + ": no part " + ShownText(part) +
                   " is known (talbus-cli chips lists them)";
        }
        const std::optional<uint32_t> address = ToolsNumber(binding.substr(at + 1));
        // The range is tested on the full number, before the cast to uint8_t below: 0x148 would
        // otherwise be cut to 0x48 and pass. The address is a 7-bit one even under --8bit, so 0x90
        // is refused, not halved.
        if (!address || *address > 0x7F) {
            return "--chip " + ShownText(binding) + ": ADDR must be a 7-bit address, such as 0x48";
        }
        // One part for each address, even if the same part is named twice. One part at several
        // addresses is fine: lm75@0x48 and lm75@0x49 make two bindings.
        for (auto& [bound, which] : options.bound) {
            if (bound == *address) {
                return "--chip " + ShownText(binding) + ": a part is bound to that address already";
            }
        }
        options.bound.emplace_back(static_cast<uint8_t>(*address), chip);
    }
    return {};
}

// Builds a new context on each call, so parts named by earlier chip commands are unknown to it. To
// check a sequence, keep one context and add to its `named` along the way, as ParseArguments does.
std::string CheckCommand(const Command& command, const Options& options) {
    return CheckCommand(command, ScriptContextOf(options));
}
