#pragma once

#include <optional>
#include <string>

#include "script/Command.h"

// A script line: the command word, then everything after the blank or tab that
// ends it, without one pair of enclosing double quotes; nothing for a blank or
// comment line. `error` names a bad line.
std::optional<Command> ParseLine(std::string line, std::string& error);
