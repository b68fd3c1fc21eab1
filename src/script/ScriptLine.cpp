#include "script/ScriptLine.h"

#include "script/CommandTable.h"
#include "text/ShownText.h"

namespace {

bool AllBlank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

Result<std::optional<Command>> ParseLine(std::string line) {
    using Failed = Result<std::optional<Command>>;
    while (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') {
        return std::optional<Command>();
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
    // As on the command line, a text may stand in one pair of double quotes.
    if (command.text.size() >= 2 && command.text.front() == '"' && command.text.back() == '"') {
        command.text = command.text.substr(1, command.text.size() - 2);
    }
    const CommandRow* row = FindCommand(command.name);
    if (row == nullptr) {
        return Failed::Failure("unknown command \"" + ShownText(command.name) + "\"");
    }
    if (row->text == TextUse::Needs && AllBlank(command.text)) {
        return Failed::Failure(command.name + " needs a text");
    }
    if (row->text == TextUse::None && !command.text.empty() && !AllBlank(command.text)) {
        return Failed::Failure(command.name + " takes no text");
    }
    return std::optional<Command>(std::move(command));
}
