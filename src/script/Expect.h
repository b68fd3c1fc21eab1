#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/Result.h"

// One expected byte: compared under its mask; a mask of 0 takes any byte.
struct ExpectedByte {
    uint8_t value = 0;
    uint8_t mask = 0xFF;
};

// What expect's text asks of the bytes the last read returned.
struct ExpectPattern {
    std::vector<ExpectedByte> bytes;
    std::string shown;  // "12 34 ?? 50/f0": as messages name it
};

// "12 34 ?? 56 50/F0": hex bytes of one or two digits, ?? for any byte, a
// byte/mask for a byte compared under a mask; the reason for anything else.
Result<ExpectPattern> ParseExpect(const std::string& text);

// "" when `got` matches the pattern; else how it differs, such as
// "expected 12 34 ?? 56, got 12 35 00 56 (byte 1)". Nothing in `got` is a
// read that returned nothing.
std::string ExpectDifference(const ExpectPattern& pattern,
                             const std::optional<std::vector<uint8_t>>& got);

// The same for a read replayed from a log: every byte as the log had it.
std::string BytesDifference(std::span<const uint8_t> expected,
                            const std::optional<std::vector<uint8_t>>& got);
