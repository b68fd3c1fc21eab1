#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/DeviceLibrary.h"

// Which device library a program runs on, from its options and environment.
struct LibraryOptions {
    bool sim = false;
    std::string benchFile;    // --bench FILE
    std::string qvxlinkPath;  // --qvxlink PATH (wins over TALBUS_QVXLINK)
    bool i2cDev = false;      // --i2c-dev: the kernel's I2C buses
    int given = 0;            // how many of these options were given
};

// The options in a usage line, and their help lines.
extern const char* const kLibraryOptionsUsage;
extern const char* const kLibraryOptionsHelp;

// Takes args[i] when it is a library option, its value too (i then points at
// the value). False when args[i] is none; `error` is set when its value is
// missing.
bool TakeLibraryOption(const std::vector<std::string>& args, size_t& i, LibraryOptions& options,
                       std::string& error);

// After all arguments: the error when the options exclude each other, else "".
std::string LibraryOptionsError(const LibraryOptions& options);

struct LibraryChoice {
    DeviceLibrary library;    // DeviceLibrary::None() when nothing could be bound
    std::string error;        // the one clear message, empty on success
    bool fatalBench = false;  // a bench file that cannot be read
    std::string notice;       // said once before the device search: why it will find nothing
};

// Binds the library that the options name. A library that does not load leaves
// the program running without adapters; `error` then says why.
LibraryChoice ChooseLibrary(const LibraryOptions& options);

// The built-in simulated library on the bench it was last given.
const QvxFunctions& SimulatedFunctions();

// The built-in library over the kernel's I2C buses.
const QvxFunctions& I2cDevFunctions();
