#pragma once

#include <optional>

#include "launch/LibraryChoice.h"

class AdapterSource;

// The adapters' source kept with the window's settings: the one confirmed
// last in the device dialog, and the library and bench files picked.
std::optional<Source> RememberedSource();
std::string RememberedFile(SourceKind kind);
// Keeps what `sources` is using now, when it is the user's own choice.
void RememberSource(const AdapterSource& sources);
