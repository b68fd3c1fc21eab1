#pragma once

#include <optional>
#include <string>

#include "device/Result.h"
#include "script/Command.h"

// A script line: the command word, then everything after the blank or tab that
// ends it, without one pair of enclosing double quotes; nothing for a blank or
// comment line; the reason for a bad one.
Result<std::optional<Command>> ParseLine(std::string line);
