#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bus/MemoryFile.h"
#include "bus/MemoryLayout.h"
#include "device/Products.h"
#include "launch/LibraryChoice.h"

struct Command {
    std::string name;
    std::string text;
    int line = 0;  // its line in the script; 0 for an argument
};

// How `select` reads an address.
enum class AddressForm { Default, SevenBit, EightBit };

// What talbus-cli's arguments ask for.
struct Options {
    LibraryOptions library;
    // --adapter as given: a list position, a serial, or with --i2c-dev a bus
    // (7, i2c-7, /dev/i2c-7, or the kernel's name for its adapter).
    std::optional<std::string> adapter;
    int speed = kDefaultSpeedPosition;
    bool speedGiven = false;
    std::optional<std::string> script;
    std::optional<std::string> log;      // --log FILE: the session's log as CSV
    bool explain = false;                // --explain: a fourth cell, the Flag in words
    std::optional<MemoryLayout> memory;  // --memory PART: what mem-read, -write, -verify act on
    MemoryFormat format = MemoryFormat::Auto;  // --format raw|ihex: memory files
    int64_t offset = 0;                        // --offset ADDR: added to a memory file's addresses
    AddressForm addresses = AddressForm::Default;  // --7bit, --8bit
    bool stopOnError = false;                      // --stop-on-error: end at the first message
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
// ends it, without one pair of enclosing double quotes; nothing for a blank or
// comment line. `error` names a bad line.
std::optional<Command> ParseLine(std::string line, std::string& error);

// mem-fill's byte: 0xFF, 255, 0; nothing for anything else.
std::optional<uint8_t> FillByte(const std::string& text);

// What makes a command a usage error before the bus is touched (a select that
// reads two ways on a kernel bus, a memory command without --memory); "" when
// nothing does.
std::string CheckCommand(const Command& command, const Options& options);
