/*
 * Turns the raw address lists of a scan into a map of the 128 7-bit addresses, and that map into
 * text. FromScan fills three flag arrays, which BusMapGrid and BusMapHints then only read.
 * BusMapHints words each line with the help of AddressHint, which searches a fixed table of
 * address ranges. Everything in the map is indexed by 7-bit address, although the found list
 * arrives in 8-bit form.
 */
#include "bus/BusMap.h"

#include <algorithm>
#include <cstdio>

namespace {

// Both ends of the range are inclusive, so a part with a single address has `first` equal to
// `last`. Ranges may overlap.
struct Hint {
    uint8_t first;
    uint8_t last;
    const char* parts;
};

// Where common parts sit, from their datasheets. Several kinds share most
// addresses; all of them are named.
const Hint kHints[] = {
    {0x0B, 0x0B, "smart batteries (SBS)"},
    {0x0E, 0x0E, "MAG3110 magnetometers"},
    {0x10, 0x10, "VEML6075 and VEML7700 light sensors"},
    {0x14, 0x14, "GT911 touch controllers"},
    {0x18, 0x19, "LIS3DH and LIS2DH accelerometers"},
    {0x18, 0x1F, "MCP9808 temperature sensors"},
    {0x1D, 0x1D, "ADXL345 and MMA8452 accelerometers"},
    {0x1E, 0x1E, "HMC5883L and LSM303 magnetometers"},
    {0x20, 0x27, "PCF8574, MCP23008 and MCP23017 I/O expanders"},
    {0x23, 0x23, "BH1750 light sensors"},
    {0x29, 0x29, "VL53L0X distance sensors and TSL2591 light sensors"},
    {0x2C, 0x2F, "AD5252 and AD5258 digital potentiometers"},
    {0x36, 0x36, "MAX17048 battery fuel gauges"},
    {0x38, 0x3F, "PCF8574A I/O expanders"},
    {0x38, 0x38, "AHT10 and AHT20 humidity sensors"},
    {0x39, 0x39, "TSL2561 and APDS-9960 light sensors"},
    {0x3C, 0x3D, "SSD1306 and SH1106 OLED display controllers"},
    {0x40, 0x4F, "INA219 and INA226 current monitors"},
    {0x40, 0x40, "PCA9685 PWM controllers and HDC1080 and Si7021 humidity sensors"},
    {0x44, 0x45, "SHT30 and SHT31 humidity sensors"},
    {0x48, 0x4B, "LM75 and TMP102 temperature sensors and ADS1115 ADCs"},
    {0x4C, 0x4F, "LM75 and TMP75 temperature sensors"},
    {0x50, 0x57, "serial EEPROMs (24C01 to 24C512) and the SPD EEPROMs of memory modules"},
    {0x53, 0x53, "ADXL345 accelerometers"},
    {0x5A, 0x5A,
     "MLX90614 infrared thermometers, MPR121 touch controllers and CCS811 gas "
     "sensors"},
    {0x5C, 0x5C, "AM2320 humidity sensors and BH1750 light sensors"},
    {0x60, 0x60, "MCP4725 DACs, Si5351 clock generators and ATECC608 secure elements"},
    {0x62, 0x62, "SCD40 CO2 sensors and MCP4725 DACs"},
    {0x68, 0x68,
     "DS1307, DS3231 and PCF8523 real-time clocks and MPU-6050 and MPU-9250 motion "
     "sensors"},
    {0x69, 0x69, "MPU-6050 motion sensors"},
    {0x6A, 0x6B, "LSM6DS3 motion sensors and L3GD20 gyroscopes"},
    {0x70, 0x77, "TCA9548A I\u00B2C multiplexers and HT16K33 LED drivers"},
    {0x76, 0x77, "BMP280, BME280 and BME680 pressure and humidity sensors"},
};

}  // namespace

// The header's extern declaration gives this constant external linkage; without that include, a
// const at namespace scope would be local to this file.
const char* const kHeldByDriverText =
    "in use by a kernel driver (set TALBUS_I2C_FORCE=1 to reach it anyway)";

// With found8 {0xA0}, held7 {0x50} and the range 0x03 to 0x77, entry 0x50 ends up probed, found
// and held.
BusMap BusMap::FromScan(const std::vector<uint8_t>& found8, const std::vector<uint8_t>& held7,
                        int firstProbed, int lastProbed) {
    BusMap map;
    // Clamped to the array: a negative start begins at 0, an end past 127 stops there, and an end
    // below the start marks nothing.
    for (int a = std::max(firstProbed, 0); a <= lastProbed && a < 128; ++a) {
        map.probed[static_cast<size_t>(a)] = true;
    }
    // The shift drops the read/write bit, so 0xA0 and 0xA1 both mark 0x50. Its result is at most
    // 127 and needs no range check.
    for (uint8_t address : found8) {
        map.found[address >> 1] = true;
    }
    // Has to come after the found loop, whose flags it reads: a held address that did not answer
    // is dropped, so held stays a subset of found. The range test comes first because it guards
    // the index.
    for (uint8_t address : held7) {
        if (address < 128 && map.found[address]) {
            map.held[address] = true;
        }
    }
    return map;
}

std::string BusMapGrid(const BusMap& map) {
    std::string text = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
    char cell[8];
    for (int row = 0; row < 128; row += 16) {
        std::snprintf(cell, sizeof cell, "%02x: ", row);
        text += cell;
        for (int a = row; a < row + 16; ++a) {
            const auto i = static_cast<size_t>(a);
            // Held is tested before found because a held address is also found; the other way
            // round, UU would never appear.
            if (map.held[i]) {
                text += "UU ";
            } else if (map.found[i]) {
                std::snprintf(cell, sizeof cell, "%02x ", a);
                text += cell;
            } else {
                text += map.probed[i] ? "-- " : "   ";
            }
        }
        text += '\n';
    }
    return text;
}

std::string AddressHint(uint8_t address7) {
    std::string text;
    // Goes through the whole table instead of stopping at the first match: 0x76 lies in both 0x70
    // to 0x77 and 0x76 to 0x77, and gets both texts in table order.
    for (const Hint& hint : kHints) {
        if (address7 >= hint.first && address7 <= hint.last) {
            text += (text.empty() ? "" : "; ") + std::string(hint.parts);
        }
    }
    return text;
}

std::vector<std::string> BusMapHints(const BusMap& map) {
    std::vector<std::string> lines;
    char head[32];
    for (int a = 0; a < 128; ++a) {
        if (!map.found[static_cast<size_t>(a)]) {
            continue;
        }
        std::snprintf(head, sizeof head, "0x%02x (8-bit 0x%02X): ", a, a * 2);
        const std::string hint = AddressHint(static_cast<uint8_t>(a));
        // A held address without a hint gets the driver text alone, not the sentence that no
        // common part is known.
        if (map.held[static_cast<size_t>(a)]) {
            lines.push_back(head + std::string(kHeldByDriverText) +
                            (hint.empty() ? "" : "; commonly " + hint));
            continue;
        }
        lines.push_back(head + (hint.empty()
                                    ? std::string("no common part is known at this address")
                                    : "commonly " + hint));
    }
    return lines;
}
