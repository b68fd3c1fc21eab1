#include "script/ScriptFile.h"

#include "script/ScriptEngine.h"
#include "script/ScriptLine.h"
#include "script/ScriptReader.h"
#include "text/ShownText.h"

Result<std::vector<Command>> LoadScript(const std::string& path,
                                        const std::function<std::string(const Command&)>& check) {
    using Failed = Result<std::vector<Command>>;
    Result<std::unique_ptr<ScriptReader>> reader = ScriptReader::Open(path);
    if (!reader) {
        return Failed::Failure(reader.Error());
    }
    const std::string name = ShownName(path);
    std::vector<Command> commands;
    ScriptShape shape;
    std::string line;
    for (int number = 1;; ++number) {
        const ScriptReader::Read read = (*reader)->Next(line);
        const std::string place = name + " line " + std::to_string(number) + ": ";
        if (read == ScriptReader::Read::End) {
            break;
        }
        if (read == ScriptReader::Read::TooLong) {
            return Failed::Failure(place + "longer than 1 MiB");
        }
        if (read == ScriptReader::Read::Failed) {
            return Failed::Failure("cannot read script '" + name + "': " + (*reader)->ReadError());
        }
        Result<std::optional<Command>> parsed = ParseLine(line);
        if (!parsed) {
            return Failed::Failure(place + parsed.Error());
        }
        std::optional<Command> command = parsed.Take();
        if (!command) {
            continue;
        }
        command->line = number;
        std::string error = check(*command);
        if (error.empty()) {
            error = shape.Take(*command);
        }
        if (!error.empty()) {
            return Failed::Failure(place + error);
        }
        commands.push_back(std::move(*command));
    }
    if (const std::string open = shape.Finish(); !open.empty()) {
        return Failed::Failure(name + ": " + open);
    }
    return commands;
}
