#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/Result.h"
#include "script/Command.h"
#include "script/ScriptEngine.h"

class ScriptReader;

// A script's commands one at a time, each checked with `check` ("" when it
// is fine) and the script's shape with it.
class ScriptCommands {
public:
    // `path` as given: "-" is standard input, and names the lines so.
    ScriptCommands(ScriptReader& reader, const std::string& path,
                   std::function<std::string(const Command&)> check);

    // The next command; nothing at the end, or on an error, which Error()
    // then names: "board.txt line 7: unknown command "sacn"".
    std::optional<Command> Next();
    const std::string& Error() const { return error; }
    // "board.txt", or "standard input".
    const std::string& Name() const { return name; }

private:
    ScriptReader& reader;
    std::string path;
    std::string name;
    std::function<std::string(const Command&)> check;
    ScriptShape shape;
    int lines = 0;
    std::string error;
};

// A script file read whole; the first error found instead.
Result<std::vector<Command>> LoadScript(const std::string& path,
                                        const std::function<std::string(const Command&)>& check);
