#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus/MemoryFile.h"
#include "bus/MemoryLayout.h"
#include "device/Products.h"
#include "launch/LibraryChoice.h"
#include "script/Command.h"
#include "script/CommandTable.h"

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
    std::optional<std::string> junit;    // --junit FILE: the checks as a JUnit XML report
    std::optional<std::string> pcap;     // --pcap FILE: the messages as a Wireshark capture
    bool replayGiven = false;            // --replay FILE: a replay command
    bool explain = false;                // --explain: a fourth cell, the Flag in words
    std::optional<MemoryLayout> memory;  // --memory PART: what mem-read, -write, -verify act on
    MemoryFormat format = MemoryFormat::Auto;  // --format raw|ihex: memory files
    int64_t offset = 0;                        // --offset ADDR: added to a memory file's addresses
    AddressForm addresses = AddressForm::Default;  // --7bit, --8bit
    bool stopOnError = false;                      // --stop-on-error: end at the first message
    bool noScan = false;                           // --no-scan: connect without the scan
    bool quiet = false;                            // -q, --quiet: no log rows on standard output
    bool readback = false;                         // --readback: each set reads its register back
    int regBytes = 1;                              // --reg-bytes 1|2: the size of a register number
    std::vector<std::string> chipBindings;         // --chip PART@ADDR, as given
    std::vector<std::string> chipFolders;          // --chips DIR
    // The parts known and those bound, once ParseArguments has read them.
    std::shared_ptr<const std::vector<ChipDescription>> chips;
    std::vector<std::pair<uint8_t, const ChipDescription*>> bound;
    std::vector<Command> commands;
    bool help = false;
    bool version = false;
    bool usbProbe = false;  // --usb-probe: list the USB devices that may be adapters
};

std::string Usage();

// Reads the arguments (without the program name); the usage error, if any.
std::optional<std::string> ParseArguments(const std::vector<std::string>& args, Options& options);

// What the command table's checks know of this run.
ScriptContext ScriptContextOf(const Options& options);

// Reads the parts (shipped, the user's folder, --chips) and binds --chip's;
// the usage error, "" when none.
std::string ReadChips(Options& options);

// What makes a command a usage error before the bus is touched; "" when
// nothing does.
std::string CheckCommand(const Command& command, const Options& options);
