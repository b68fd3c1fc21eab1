#pragma once

#include <cstddef>
#include <cstdint>

// The fuzz input, taken a byte at a time; zeros once it is used up.
struct FuzzInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;

    uint8_t Next() { return pos < size ? data[pos++] : 0; }
    uint32_t Next32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | Next();
        }
        return value;
    }

    // A device library call's result: mostly the full length, else a short or
    // a long count.
    uint32_t Result(uint32_t length) {
        const uint8_t choice = Next();
        if (choice < 200) {
            return length;
        }
        return choice == 255 ? length + 1 : choice % (length + 1);
    }
};
