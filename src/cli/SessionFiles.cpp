// A session's files beside the bus: what its commands read before it (a
// script's memory images and logs to replay, checked whole before Connect),
// what they write after it (memory files), and what no output may replace.
#include <sys/stat.h>

#include "bus/HexText.h"
#include "bus/OutputFile.h"
#include "cli/Session.h"
#include "cli/Signals.h"
#include "i2cdev/I2cDevLibrary.h"
#include "script/ScriptReader.h"
#include "text/ShownText.h"

namespace {

// Whether the command reads a file its text names.
bool ReadsFile(const Command& command) {
    // A name the table doesn't know counts as reading nothing. Memory images and logs to replay
    // both count as read.
    const CommandRow* row = FindCommand(command.name);
    return row != nullptr && (row->file == FileUse::Reads || row->file == FileUse::Replays);
}

// Whether the two paths name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // Device and inode together identify a file, so a symbolic link, a hard link or another
    // spelling of the path is still recognised. If either path can't be looked up, the answer is
    // false.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

// False always comes with usageError set, which Run prints before anything touches the bus.
bool Session::Prepare(ScriptReader* script) {
    streaming = script != nullptr && *options.script == "-";
    if (streaming) {
        // Standard input runs as it comes: its first command is known now.
        firstCommand = NextScriptCommand(*script);
        // Nothing more can be checked ahead for a streamed script: Replay and RunMemory take each
        // command's files when it runs. An empty script is no error here and leaves firstCommand
        // empty.
        return !usageError;
    }
    if (script == nullptr) {
        planned = options.commands;
    } else {
        // The loop ends both at the script's end and at a bad line, so usageError must be looked
        // at before the plan is used.
        while (std::optional<Command> command = NextScriptCommand(*script)) {
            planned.push_back(std::move(*command));
        }
        if (usageError) {
            return false;
        }
    }
    // files runs parallel to planned, index for index, and Execute relies on that. It is sized
    // once, after the last command is added, because running will point into it.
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
                // Tells the caller that this output is also an input, so it must not be written
                // even to report the error.
                outputRefused = true;
                return false;
            }
        }
        if (!PrepareMemory(planned[i], files[i])) {
            // PrepareMemory doesn't know the command's place, so it is put in front here; Replay
            // and RunMemory do the same with terminal.place.
            usageError = place + *usageError;
            return false;
        }
    }
    return true;
}

// Takes what the command's row in the table asks for: a replay plan, a memory image or an opened
// output. A command without a file succeeds and leaves prepared empty. One that reads an image
// needs options.memory to be set, because the image is loaded against that part's size.
bool Session::PrepareMemory(const Command& command, MemoryFiles& prepared) {
    const CommandRow* row = FindCommand(command.name);
    const FileUse file = row != nullptr ? row->file : FileUse::None;
    // One stream can't be both the script and a command's data: loading the data would swallow the
    // lines still to come.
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
        // No file is opened for "-". For a planned command the mark is set before Connect, so even
        // the rows of the connection's own scan stay out of the memory's bytes.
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
        // Registered as soon as it exists, because a signal may end the program long before the
        // memory is read. EndTemporary is its counterpart, called after saving or from the
        // destructor.
        RemoveOnAbruptExit(prepared.output->Temporary().c_str());
    }
    return true;
}

// An output still held here was never saved, for instance because the run ended early or the read
// failed. It is dropped inside EndTemporary so that the file and its registration end together. A
// moved-from object holds null and does nothing.
Session::MemoryFiles::~MemoryFiles() {
    if (output != nullptr) {
        EndTemporary(output->Temporary(), [this] { output.reset(); });
    }
}

CommandOutcome Session::Replay(const Command& command) {
    checking = true;
    MemoryFiles streamed;
    // A planned command finds its log already loaded in running. Otherwise the local object takes
    // it, and lives until this method returns, past the end of the task that uses it.
    MemoryFiles& prepared = running != nullptr ? *running : streamed;
    if (!prepared.replay && !PrepareMemory(command, prepared)) {
        usageError = terminal.place + *usageError;
        return {};
    }
    // Kept as a copy that the posted checks carry along, since Execute clears terminal.place once
    // the command returns.
    const std::string place = terminal.place;
    const std::string logName = ShownName(command.text);
    CommandOutcome outcome;
    int skipped = 0;
    RunCommand([&] {
        LogReplay replay(adapter, form, terminal);
        const LogReplay::Run run{*prepared.replay, logName, options.stopOnError,
                                 [&](const CheckResult& check) {
                                     // The check arrives by reference and is copied into the
                                     // posted task, which may run after the reference has ended.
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

// Works from the options alone, so it can be asked before a session exists. Files named inside a
// script are not known at that point; Prepare compares those with the outputs as it goes through
// the commands.
std::vector<std::string> OutputGuards(const Options& options) {
    std::vector<std::string> inputs;
    // "-" is standard input and not a path, so there is no file to protect; the same goes for the
    // commands below.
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
        // The image is there by now: RunMemory runs the task only after the files of a command
        // that reads one have been taken.
        return memory.Write(*options.memory, slave, *files.image);
    });
}

CommandOutcome Session::MemoryVerify(const Command& command) {
    // Stays empty when the task never ran, be it for lack of --memory, an unreadable file or no
    // selected slave. Then, as after a cancelled verify, no check is counted as passed or failed.
    std::optional<MemoryOutcome> verified;
    CommandOutcome outcome =
        RunMemory(command, [this, &verified](uint8_t slave, const MemoryFiles& files) {
            MemoryOutcome done = memory.Verify(*options.memory, slave, *files.image);
            verified = done;
            // Only the counts and flags are needed for the verdict, so the copy gives up the
            // memory's bytes.
            verified->bytes.clear();
            return done;
        });
    if (!verified || verified->cancelled) {
        return outcome;  // nothing was compared
    }
    // A verify is a check of the board: in the verdict and the report.
    CheckResult check;
    check.name = terminal.place + "mem-verify " + ShownText(command.text);
    // Differences are looked at before ok, so one that was found is named even if the verify did
    // not end well. Three differing bytes end the text with "(3 bytes differ)".
    if (verified->differing > 0) {
        check.failure = "the memory differs from the file first at " +
                        FormatMemoryAddress(verified->firstDifference) + " (" +
                        std::to_string(verified->differing) +
                        (verified->differing == 1 ? " byte differs)" : " bytes differ)");
    } else if (!verified->ok) {
        check.failure = "the memory could not be read to compare";
    }
    // The conditional picks the counter itself, not its value, so exactly one of the two goes up
    // by one.
    ++(check.failure.empty() ? outcome.checksPassed : outcome.checksFailed);
    Report(check);  // its message box has said what differs
    return outcome;
}

CommandOutcome Session::MemoryFill(const Command& command) {
    // A text that FillByte gets no value from fills with 0xFF.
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

// Shared path of the memory commands: take the files if that is still to be done, find the slave,
// run the task, then write out what was read. Errors in the set-up are left in usageError, and
// GoOn ends the run on them.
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
    // Never taken back: once a memory's bytes go to standard output, rows stay off it for the rest
    // of the session.
    rawOutput = rawOutput || toOutput;
    std::optional<MemoryOutcome> outcome;
    RunCommand([&] {
        // SlaveForRead is given result so that a message about a missing selection is counted
        // there; outcome then stays empty.
        if (const std::optional<uint8_t> slave = commands.SlaveForRead(result)) {
            outcome = task(*slave, prepared);
        }
    });
    if (!outcome) {
        return result;  // no slave selected: Read's message said so
    }
    result.messages += outcome->messages;
    Err(outcome->summary);
    // Bytes are written only after a complete read. After a failed one a file's output is left
    // unsaved, for the destructor of MemoryFiles to drop.
    if (toOutput && outcome->ok) {
        OutBytes(std::string(outcome->bytes.begin(), outcome->bytes.end()));
    } else if (reading && outcome->ok) {
        EndTemporary(prepared.output->Temporary(), [&] {
            const Result<void> saved =
                SaveMemoryFile(*prepared.output, command.text, outcome->bytes, options.format);
            if (!saved) {
                // A failed save becomes a usage error, so the run stops and ends with kExitUsage
                // although the bus work itself succeeded.
                usageError =
                    "cannot write memory file '" + ShownName(command.text) + "': " + saved.Error();
            }
            // Dropped here, still inside EndTemporary, so the destructor later finds null and
            // doesn't end the same temporary twice.
            prepared.output.reset();
        });
    }
    return result;
}
