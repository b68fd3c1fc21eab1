#pragma once

#include <optional>
#include <string>

#include "device/DeviceLibrary.h"

// Which device library a program runs on, from its options and environment.
struct LibraryOptions {
    bool sim = false;
    std::string benchFile;    // --bench FILE
    std::string qvxlinkPath;  // --qvxlink PATH (wins over TALBUS_QVXLINK)
};

struct LibraryChoice {
    DeviceLibrary library;    // DeviceLibrary::None() when nothing could be bound
    std::string error;        // the one clear message, empty on success
    bool fatalBench = false;  // a bench file that cannot be read
};

// Binds the library that the options name. A library that does not load leaves
// the program running without adapters; `error` then says why.
LibraryChoice ChooseLibrary(const LibraryOptions& options);

// The built-in simulated library on the bench it was last given.
const QvxFunctions& SimulatedFunctions();
