#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/Result.h"
#include "script/Command.h"

// A script file read whole, each command checked with `check` ("" when it
// is fine) and the script's shape with it; the first error found, named
// "board.txt line 7: ...", instead.
Result<std::vector<Command>> LoadScript(const std::string& path,
                                        const std::function<std::string(const Command&)>& check);
