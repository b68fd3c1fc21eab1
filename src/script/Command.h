#pragma once

#include <string>

// One command as given: its word and text, and where it stands.
struct Command {
    std::string name;
    std::string text;
    int line = 0;  // its line in the script; 0 for an argument
};
