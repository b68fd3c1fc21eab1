#pragma once

#include <cstdint>
#include <string>

#include "device/Result.h"

// A file read whole, "-" standard input. `noun` names it in the reasons
// ("memory file"): "cannot read memory file 'a.bin': it is a folder", or
// "memory file 'a.bin': " + `tooLarge` beyond `maxBytes`.
Result<std::string> ReadWholeFile(const std::string& path, const std::string& noun,
                                  int64_t maxBytes, const std::string& tooLarge);

// How a reason names the file: "'a.bin': ", or "standard input: " for "-".
std::string ShownFile(const std::string& path);
