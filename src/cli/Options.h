#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bus/MemoryLayout.h"
#include "device/Products.h"
#include "launch/LibraryChoice.h"

struct Command {
    std::string name;
    std::string text;
};

// What talbus-cli's arguments ask for.
struct Options {
    LibraryOptions library;
    std::optional<int> adapter;
    int speed = kDefaultSpeedPosition;
    std::optional<std::string> script;
    std::optional<std::string> log;      // --log FILE: the session's log as CSV
    bool explain = false;                // --explain: a fourth cell, the Flag in words
    std::optional<MemoryLayout> memory;  // --memory PART: what mem-read, -write, -verify act on
    std::vector<Command> commands;
    bool help = false;
    bool version = false;
};

std::string Usage();

// Reads the arguments (without the program name); the usage error, if any.
std::optional<std::string> ParseArguments(const std::vector<std::string>& args, Options& options);

// A script line: the command word, then everything after the blank or tab that
// ends it; nothing for a blank or comment line. `error` names a bad line.
std::optional<Command> ParseLine(std::string line, std::string& error);
