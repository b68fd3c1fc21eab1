#pragma once

#include <optional>

struct KeyLockState {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

// The keyboard's lock indicators where the platform lets the program read them
// (X11); nothing elsewhere.
std::optional<KeyLockState> ReadKeyLocks();
