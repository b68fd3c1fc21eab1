#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The bus at a glance: which 7-bit addresses a scan probed and which answered.
struct BusMap {
    std::array<bool, 128> probed{};
    std::array<bool, 128> found{};

    // From a scan's results: the 8-bit addresses that answered, and the 7-bit
    // range it probed.
    static BusMap FromScan(const std::vector<uint8_t>& found8, int firstProbed, int lastProbed);
};

// The grid `i2cdetect -y` prints: a header, then rows 00: to 70:, each cell
// the address where a slave answered, -- where none did, blanks where no
// probe was made.
std::string BusMapGrid(const BusMap& map);

// The kinds of parts that commonly sit at a 7-bit address, from their
// datasheets ("" when none is known): a hint, never an identification.
std::string AddressHint(uint8_t address7);

// "0x50 (8-bit 0xA0): commonly serial EEPROMs ..." for each answering address.
std::vector<std::string> BusMapHints(const BusMap& map);
