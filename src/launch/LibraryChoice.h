#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "connection/DeviceSelection.h"
#include "device/DeviceLibrary.h"

// Which device library a program runs on, from its options and environment.
struct LibraryOptions {
    bool sim = false;
    std::string benchFile;    // --bench FILE
    std::string qvxlinkPath;  // --qvxlink PATH (wins over TALBUS_QVXLINK)
    bool i2cDev = false;      // --i2c-dev: the kernel's I2C buses
    bool usb = false;         // --usb: Quorvex adapters straight over USB
    int given = 0;            // how many of these options were given (--usb-vendor not)
};

// The options in a usage line ("[--sim | --bench FILE | ...]"), and their
// help lines.
std::string LibraryOptionsUsage();
std::string LibraryOptionsHelp();

// Takes args[i] when it is a library option, its value too (i then points at
// the value). False when args[i] is none; `error` is set when its value is
// missing. --usb-vendor ID takes effect at once: the USB library searches for
// that vendor from now on.
bool TakeLibraryOption(const std::vector<std::string>& args, size_t& i, LibraryOptions& options,
                       std::string& error);

// After all arguments: the error when the options exclude each other, else "".
std::string LibraryOptionsError(const LibraryOptions& options);

// Where the adapters come from.
enum class SourceKind { QuorvexLibrary, LinuxBuses, SimulatedBench, BenchFile, Usb };

struct Source {
    SourceKind kind = SourceKind::QuorvexLibrary;
    // The library file, "" for the usual places ($TALBUS_QVXLINK, then the
    // system's); or the bench file.
    std::string path;
    bool operator==(const Source&) const = default;
};

// As the device dialog's Source list names it: "Quorvex library", "Linux I²C
// buses", "Simulated bench", "Bench file...".
const char* SourceName(SourceKind kind);
// The status bar's "Source: Quorvex library", "Source: bench eeprom.json", ...
std::string SourceLabel(const Source& source);
// The source that library options name; without any, the Quorvex library.
Source SourceOf(const LibraryOptions& options);

// The 7-bit addresses a probe of this source reaches: on the kernel's buses
// those i2cdetect probes, elsewhere 0x03 to 0x77.
struct ProbedRange {
    int first;
    int last;
};
ProbedRange ProbedRangeOf(SourceKind kind);

struct LibraryChoice {
    DeviceLibrary library;    // DeviceLibrary::None() when nothing could be bound
    std::string error;        // the one clear message, empty on success
    bool fatalBench = false;  // a bench file that cannot be read
    std::string notice;       // said once before the device search: why it will find nothing
    Source source;
    DeviceNaming naming;  // how the source's adapters are named
    // Why this is not the source chosen last (a bench file or library gone);
    // "" when it is.
    std::string fallback;
};

// How a source takes a file.
enum class SourceFile {
    None,
    Optional,  // a library file; without one, the usual places
    Required,  // a bench file, picked when the source is chosen
};

// One source of adapters, and all the programs say and keep of it.
struct Backend {
    SourceKind kind;
    const char* name;            // in the device dialog's Source list
    const char* label;           // "Source: <label>" in the status bar (a file's name after it)
    const char* settingsKey;     // the word the remembered source is kept as
    const char* option;          // its command-line option
    const char* optionValue;     // what the option takes ("FILE"), null for a flag
    bool LibraryOptions::*flag;  // where a flag option goes
    std::string LibraryOptions::*path;  // where a value option goes
    int optionOrder;                    // where the option stands in the usage and help
    const char* help;                   // the option's help lines
    SourceFile file;
    const char* fileSetting;  // the file picked last, kept under this key
    const char* fileNoun;     // "The library" (chosen last cannot be used)
    const char* pickerTitle;  // the file picker's title and types
    const char* pickerFilter;
    LibraryChoice (*load)(const Source& source);
};

// Every source, in the device dialog's order.
std::span<const Backend> Backends();
const Backend& BackendOf(SourceKind kind);

// Binds the library that the options name. A library that does not load leaves
// the program running without adapters; `error` then says why.
LibraryChoice ChooseLibrary(const LibraryOptions& options);

// Binds one source's library.
LibraryChoice LoadSource(const Source& source);

// The window's choice when no library option was given: the source used last
// if it still loads; else the Quorvex library if one loads; else the kernel's
// buses if one can be opened; else the built-in simulated bench.
LibraryChoice ChooseStartSource(const Source* remembered);

// The built-in simulated library on the bench it was last given.
const QvxFunctions& SimulatedFunctions();

// The built-in library over the kernel's I2C buses.
const QvxFunctions& I2cDevFunctions();
