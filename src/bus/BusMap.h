#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The bus at a glance: which 7-bit addresses a scan probed and which answered.
struct BusMap {
    std::array<bool, 128> probed{};
    std::array<bool, 128> found{};
    // Found, but held by a kernel driver: shown UU and never touched.
    std::array<bool, 128> held{};

    // From a scan's results: the 8-bit addresses that answered, the 7-bit ones
    // held by a kernel driver, and the 7-bit range it probed.
    static BusMap FromScan(const std::vector<uint8_t>& found8, const std::vector<uint8_t>& held7,
                           int firstProbed, int lastProbed);
};

// The grid `i2cdetect -y` prints, byte for byte: a header, then rows 00: to
// 70:, each cell followed by a blank: the address where a slave answered, UU
// where a kernel driver holds it, -- where none did, blanks where no probe was
// made.
std::string BusMapGrid(const BusMap& map);

// The kinds of parts that commonly sit at a 7-bit address, from their
// datasheets ("" when none is known): a hint, never an identification.
std::string AddressHint(uint8_t address7);

// What a held address means, and how to reach it anyway.
extern const char* const kHeldByDriverText;

// "0x50 (8-bit 0xA0): commonly serial EEPROMs ..." for each answering address.
// A held one says so first ("in use by a kernel driver; ...").
std::vector<std::string> BusMapHints(const BusMap& map);
