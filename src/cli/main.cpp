// talbus-cli: one connection to an adapter, run the way the window runs it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/ScriptReader.h"
#include "cli/Session.h"

int main(int argc, char** argv) {
    Options options;
    if (const auto error = ParseArguments({argv + 1, argv + argc}, options)) {
        Err("talbus-cli: " + *error);
        Err("Try 'talbus-cli --help'.");
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(Usage().c_str(), stdout);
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
    if (!choice.notice.empty()) {
        Err("talbus-cli: " + choice.notice);
    }
    Session session(options, choice.library.Functions());
    return session.Run(script.get());
}
