#include "text/HelpText.h"

#include <algorithm>

std::string HelpLines(std::string first, std::string_view lines) {
    std::string text;
    // One that fills the column stands on a line of its own.
    if (first.size() >= kHelpColumn) {
        text += "  " + first + "\n";
        first.clear();
    }
    first.resize(kHelpColumn, ' ');
    while (!lines.empty()) {
        const size_t end = lines.find('\n');
        text += "  " + first + std::string(lines.substr(0, end)) + "\n";
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        first.assign(kHelpColumn, ' ');
    }
    return text;
}
