/*
 * Turns the lines of a ScriptReader into checked commands. ScriptCommands::Next skips blank and
 * comment lines, stops at the first problem and leaves its text in error. LoadScript drains it
 * into a vector, so that a script with a problem yields its error and no commands.
 */
#include "script/ScriptFile.h"

#include "script/ScriptLine.h"
#include "script/ScriptReader.h"
#include "text/ShownText.h"

ScriptCommands::ScriptCommands(ScriptReader& reader, const std::string& path,
                               std::function<std::string(const Command&)> check)
    : reader(reader),
      path(path),
      name(path == "-" ? "standard input" : ShownName(path)),
      check(std::move(check)) {}

std::optional<Command> ScriptCommands::Next() {
    std::string line;
    for (;;) {
        const ScriptReader::Read read = reader.Next(line);
        if (read == ScriptReader::Read::End) {
            // The message has the script's name alone in front, since Finish adds the line of the
            // open repeat itself.
            if (const std::string open = shape.Finish(); !open.empty()) {
                error = name + ": " + open;
            }
            return std::nullopt;
        }
        // Blank and comment lines are counted too, so the number is that of the line in the file.
        const std::string place = name + " line " + std::to_string(++lines) + ": ";
        // A byte-order mark at the start, as editors on some systems write it.
        if (lines == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) {
            line.erase(0, 3);
        }
        if (read == ScriptReader::Read::TooLong) {
            error = place + "longer than 1 MiB";
            return std::nullopt;
        }
        if (read == ScriptReader::Read::Failed) {
            error = "cannot read script '" + ShownName(path) + "': " + reader.ReadError();
            return std::nullopt;
        }
        Result<std::optional<Command>> parsed = ParseLine(line);
        std::string wrong = parsed.Error();
        std::optional<Command> command = parsed ? parsed.Take() : std::nullopt;
        if (command) {
            command->line = lines;
            // The caller's check comes first, so a command it refuses leaves the shape's state
            // alone.
            wrong = check(*command);
            if (wrong.empty()) {
                wrong = shape.Take(*command);
            }
        }
        if (!wrong.empty()) {
            error = place + wrong;
            return std::nullopt;
        }
        if (command) {
            return command;
        }
    }
}

Result<std::vector<Command>> LoadScript(const std::string& path,
                                        const std::function<std::string(const Command&)>& check) {
    using Failed = Result<std::vector<Command>>;
    Result<std::unique_ptr<ScriptReader>> reader = ScriptReader::Open(path);
    if (!reader) {
        return Failed::Failure(reader.Error());
    }
    ScriptCommands script(**reader, path, check);
    std::vector<Command> commands;
    // Next gives nothing both at the end and on a problem; Error() after the loop tells which it
    // was.
    while (std::optional<Command> command = script.Next()) {
        commands.push_back(std::move(*command));
    }
    if (!script.Error().empty()) {
        return Failed::Failure(script.Error());
    }
    return commands;
}
