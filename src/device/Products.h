#pragma once

#include <cstdint>
#include <iterator>

// What the program knows of each adapter product: the model text the device
// list shows (null: not offered), its report size and its I2C pipe.
struct Product {
    uint32_t id;
    const char* model;
    int reportSize;
    int i2cPipe;
};

constexpr Product kProducts[] = {
    {0x1500, nullptr, 8, 1},  {0x1501, nullptr, 8, 1},  {0x158A, nullptr, 8, 1},
    {0x1503, nullptr, 64, 1}, {0x1504, "QVX-M", 64, 2}, {0x1505, nullptr, 64, 2},
    {0x1506, "QVX-H", 64, 2},
};

// The product with this USB product ID, or null. Header-only, so that the
// device libraries that play an adapter take the same facts.
constexpr const Product* FindProduct(uint32_t productId) {
    for (const Product& product : kProducts) {
        if (product.id == productId) {
            return &product;
        }
    }
    return nullptr;
}

// Report size in bytes (0 for an unknown product) and I2C pipe (1 for an
// unknown product).
constexpr int ReportSizeOf(uint32_t productId) {
    const Product* product = FindProduct(productId);
    return product != nullptr ? product->reportSize : 0;
}
constexpr int I2CPipeOf(uint32_t productId) {
    const Product* product = FindProduct(productId);
    return product != nullptr ? product->i2cPipe : 1;
}

using SpeedCode = uint8_t;

// The device dialog's speed list, in order, with the code each entry sends.
struct SpeedEntry {
    const char* text;
    SpeedCode code;
    uint32_t hertz;
};
constexpr SpeedEntry kSpeedEntries[] = {
    {"10 kBit/s", 3, 10000},   {"50 kBit/s", 2, 50000},  {"100 kBit/s", 0, 100000},
    {"400 kBit/s", 1, 400000}, {"1 MBit/s", 4, 1000000},
};
constexpr int kSpeedEntryCount = static_cast<int>(std::size(kSpeedEntries));
constexpr int kDefaultSpeedPosition = 2;

// The SpeedCode of a position of the speed list; any other position, or none,
// gives 0.
SpeedCode SpeedCodeAt(int position);
