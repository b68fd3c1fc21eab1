#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/QvxFunctions.h"

using DeviceHandle = QvxHandle;

// Operations that find no adapter and move no byte: what the program works
// with when no library could be bound.
const QvxFunctions& NullQvxFunctions();

// A bound device library: a shared object opened with dlopen, or a table of
// functions linked into the program (the simulated bench, a test fake).
class DeviceLibrary {
public:
    struct LoadResult;

    // Loads the shared object at `path` and resolves the ten operations by
    // name. A path without a slash is taken relative to the current directory,
    // never looked up on the library path.
    static LoadResult Load(const std::string& path);

    // Loads `name` from the system's library path only.
    static LoadResult LoadFromSystem(const std::string& name);

    static DeviceLibrary FromFunctions(const QvxFunctions& functions, std::string description);
    static DeviceLibrary None();

    const QvxFunctions& Functions() const { return functions; }
    const std::string& Description() const { return description; }

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    static LoadResult Open(const std::string& file, const std::string& shownName);

    std::unique_ptr<void, Closer> module;
    QvxFunctions functions = NullQvxFunctions();
    std::string description;
};

struct DeviceLibrary::LoadResult {
    DeviceLibrary library;  // DeviceLibrary::None() when loading failed
    std::string error;      // empty on success
    bool Ok() const { return error.empty(); }
};

// A serial is 10 UTF-16 units with its NUL; it is read into a buffer with room
// beyond them, so a library that writes too much cannot overwrite the stack.
constexpr int kSerialUnits = 10;
constexpr int kSerialBufferUnits = 64;

// Converts a NUL-terminated serial buffer of at most `units` UTF-16 code units
// to UTF-8 that is safe to show: C0 controls and DEL become \xNN; C1 controls,
// bidirectional embeddings, overrides and isolates, and unpaired surrogates
// become \u{XXXX}. Nothing is dropped.
std::string SerialToUtf8(const uint16_t* buffer, int units);
