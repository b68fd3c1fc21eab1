#pragma once

#include <string>
#include <string_view>

// The column a help's text starts in, after "  " and its first column.
inline constexpr size_t kHelpColumn = 17;

// Help lines as --help prints them: "  " + `first` padded to the column, then
// each line of `lines` (the second and later under the first), each ending in
// a line feed.
std::string HelpLines(std::string first, std::string_view lines);
