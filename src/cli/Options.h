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
    std::optional<std::string> adapterSerial;  // --adapter SERIAL
    int speed = kDefaultSpeedPosition;
    std::optional<std::string> script;
    std::optional<std::string> log;      // --log FILE: the session's log as CSV
    bool explain = false;                // --explain: a fourth cell, the Flag in words
    std::optional<MemoryLayout> memory;  // --memory PART: what mem-read, -write, -verify act on
    bool sevenBit = false;               // --7bit: select takes 7-bit addresses
    bool stopOnError = false;            // --stop-on-error: end at the first message
    std::vector<Command> commands;
    bool help = false;
    bool version = false;
};

std::string Usage();

// Reads the arguments (without the program name); the usage error, if any.
std::optional<std::string> ParseArguments(const std::vector<std::string>& args, Options& options);

// The speed list position that TEXT names: an entry ("400 kBit/s"), a short
// form (10k, 50k, 100k, 400k, 1M, with or without Hz or a blank, any case) or
// plain hertz (400000).
std::optional<int> SpeedPosition(const std::string& text);

// A script line: the command word, then everything after the blank or tab that
// ends it; nothing for a blank or comment line. `error` names a bad line.
std::optional<Command> ParseLine(std::string line, std::string& error);
