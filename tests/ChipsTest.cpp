/*
 * Checks the chip descriptions shipped with the program, and the parser that reads them, against
 * register contents worked out beforehand. Reading goes from the bytes to one register value, from
 * there to a field and then to text with its unit; writing goes the other way and starts from the
 * register's present value, so that the neighbouring bits survive. The last test feeds the parser
 * faulty descriptions and compares the start of its message.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chips/Chips.h"

namespace {

// A missing part is recorded as a failure without ending the test, and the empty static
// description gives the caller a reference that stays valid.
const ChipDescription& Shipped(const char* name) {
    const ChipDescription* chip = FindChip(ShippedChips(), name);
    if (chip == nullptr) {
        ADD_FAILURE() << name << " is not shipped";
        static const ChipDescription none;
        return none;
    }
    return *chip;
}

// A field's value as the user reads it, from the register's bytes.
std::string Read(const char* part, const char* reg, std::vector<uint8_t> bytes, const char* field) {
    const ChipRegister* r = Shipped(part).Register(reg);
    if (r == nullptr) {
        return "no register";
    }
    for (const ChipField& f : r->fields) {
        if (f.name == field) {
            return FieldText(f, DecodeField(f, RegisterValue(*r, bytes)));
        }
    }
    return "no field";
}

}  // namespace

// A part is found by another of its names and in lower case, but not by a near miss. Addresses are
// 7-bit, and several parts may share one; they are listed in a fixed order, which the strings
// below depend on.
TEST(Chips, EveryShippedDescriptionIsReadAndFoundByNameAndAddress) {
    EXPECT_EQ(ShippedChips().size(), 12u);  // one a file: a faulty one would be missing
    EXPECT_EQ(&Shipped("lm75b"), &Shipped("LM75"));
    EXPECT_EQ(FindChip(ShippedChips(), "LM76"), nullptr);
    const auto names = [](uint8_t address) {
        std::string text;
        for (const ChipDescription* chip : ChipsAt(ShippedChips(), address)) {
            text += chip->part + " ";
        }
        return text;
    };
    EXPECT_EQ(names(0x48), "ADS1115 INA219 LM75 PCA9685 TMP102 ");
    EXPECT_EQ(names(0x68), "DS1307 DS3231 PCA9685 ");
    EXPECT_EQ(names(0x3A), "PCF8574A ");
    EXPECT_EQ(names(0x08), "");
}

// The values the datasheets give for register contents, read as the parts
// describe them.
TEST(Chips, ValuesReadAsTheDatasheetsGiveThem) {
    struct Case {
        const char* part;
        const char* reg;
        std::vector<uint8_t> bytes;
        const char* field;
        const char* value;
    };
    // A few worked out. TMP102: 0x7FF0 without its low four bits is 2047, times 0.0625 is
    // 127.9375. MCP9808: the low 13 bits of 0x1E70 are signed, 7792 - 8192 = -400, and a sixteenth
    // of that is -25; the three bits above are flags. INA219: 0x2EE2 shifted right by three is
    // 1500, at 4 mV a step 6 V, while bit 1 is the ready flag.
    const Case cases[] = {
        {"LM75", "temperature", {0x19, 0x80}, "temperature", "25.5 °C"},
        {"LM75", "temperature", {0x7D, 0x00}, "temperature", "125 °C"},
        {"LM75", "temperature", {0xE7, 0x00}, "temperature", "-25 °C"},
        {"LM75", "temperature", {0xC9, 0x00}, "temperature", "-55 °C"},
        {"LM75", "configuration", {0x02}, "os_mode", "interrupt"},
        {"TMP102", "temperature", {0x7F, 0xF0}, "temperature", "127.9375 °C"},
        {"TMP102", "temperature", {0x19, 0x00}, "temperature", "25 °C"},
        {"TMP102", "temperature", {0xFF, 0xC0}, "temperature", "-0.25 °C"},
        {"TMP102", "temperature", {0xE7, 0x00}, "temperature", "-25 °C"},
        {"TMP102", "configuration", {0x60, 0xA0}, "conversion_rate", "4 Hz"},
        {"MCP9808", "ambient", {0x01, 0x94}, "temperature", "25.25 °C"},
        {"MCP9808", "ambient", {0x1E, 0x70}, "temperature", "-25 °C"},
        {"MCP9808", "ambient", {0xC1, 0x94}, "at_crit", "1"},
        {"MCP9808", "manufacturer_id", {0x00, 0x54}, "manufacturer_id", "84"},
        {"DS1307", "seconds", {0x59}, "seconds", "59 s"},
        {"DS1307", "seconds", {0x80}, "clock_halt", "halted"},
        {"DS1307", "hours", {0x23}, "hours", "23 h"},
        {"DS3231", "temperature", {0x19, 0x40}, "temperature", "25.25 °C"},
        {"DS3231", "temperature", {0xFF, 0x00}, "temperature", "-1 °C"},
        {"INA219", "shunt_voltage", {0x7D, 0x00}, "shunt_voltage", "320 mV"},
        {"INA219", "shunt_voltage", {0x83, 0x00}, "shunt_voltage", "-320 mV"},
        {"INA219", "bus_voltage", {0x2E, 0xE2}, "bus_voltage", "6 V"},
        {"INA219", "bus_voltage", {0x2E, 0xE2}, "conversion_ready", "1"},
        {"ADS1115", "conversion", {0x7F, 0xFF}, "conversion", "2047.9375 mV"},
        {"ADS1115", "conversion", {0x80, 0x00}, "conversion", "-2048 mV"},
        {"ADS1115", "configuration", {0x85, 0x83}, "gain", "2.048 V"},
        {"ADS1115", "configuration", {0x85, 0x83}, "data_rate", "128 SPS"},
        {"PCA9685", "led0_off", {0x00, 0x10}, "full_off", "1"},  // low byte first
        {"PCA9685", "mode1", {0x11}, "sleep", "sleeping"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.part, c.reg, c.bytes, c.field), c.value)
            << c.part << " " << c.reg << "." << c.field;
    }
}

// The last argument of EncodeField is the register's present value, and the result is the whole
// register with the field replaced. A value the field cannot hold exactly gives nothing instead of
// being rounded or clipped.
TEST(Chips, ValuesWrittenInTheirUnitKeepTheRestOfTheRegister) {
    const ChipRegister& over = *Shipped("LM75").Register("overtemperature");
    // 80 °C is 160 steps of 0.5, placed from bit 7 up: 160 * 128 = 0x5000. In the same steps 25.25
    // would be 50.5.
    EXPECT_EQ(RegisterBytesOf(over, *EncodeField(over.fields[0], 80, 0)),
              (std::vector<uint8_t>{0x50, 0x00}));
    EXPECT_EQ(EncodeField(over.fields[0], 25.25, 0), std::nullopt);  // between two steps
    EXPECT_EQ(EncodeField(over.fields[0], 200, 0), std::nullopt);    // beyond the field
    const ChipRegister& high = *Shipped("TMP102").Register("t_high");
    // -25 °C is -400 steps of 0.0625, which is 0xE70 in 12 bits and 0xE700 once moved above the
    // four low bits.
    EXPECT_EQ(RegisterBytesOf(high, *EncodeField(high.fields[0], -25, 0)),
              (std::vector<uint8_t>{0xE7, 0x00}));
    const ChipRegister& seconds = *Shipped("DS1307").Register("seconds");
    EXPECT_EQ(EncodeField(seconds.fields[0], 45, 0x80), 0xC5u);  // BCD, clock halt kept
    // In BCD the tens digit 8 would need bit 7, which belongs to the clock halt flag.
    EXPECT_EQ(EncodeField(seconds.fields[0], 80, 0x00), std::nullopt);
    const ChipRegister& on = *Shipped("PCA9685").Register("led3_on");
    // Bit 12 of the present value stays set beside the new 0x123, giving 0x1123, and this part's
    // registers go low byte first.
    EXPECT_EQ(RegisterBytesOf(on, *EncodeField(on.fields[0], 0x123, 0x1000)),
              (std::vector<uint8_t>{0x23, 0x11}));
}

// A description with a fault is refused with the file, the line and the fault.
TEST(Chips, FaultsNameFileAndLine) {
    const std::string head = "{\n  \"part\": \"X1\",\n  \"what\": \"thing\",\n";
    struct Case {
        std::string text;
        const char* said;
    };
    const Case cases[] = {
        {head + "  \"addresses\": [\"0x48\"],\n  \"registers\": [\n    {\"number\": 0, "
                "\"name\": \"a\",\n     \"fields\": [\n      {\"name\": \"b\", \"bits\": \"9:0\"}]}]}",
         "x.json line 8: bits \"9:0\": HIGH:LOW or one bit, within the 8-bit register"},
        {head + "  \"addresses\": [\"0x48\"],\n  \"registers\": [\n    {\"number\": 0, "
                "\"name\": \"a\"},\n    {\"number\": 1, \"name\": \"a\"}]}",
         "x.json line 7: register \"a\" twice"},
        {head + "  \"addresses\": [\"0x80\"]}", "x.json line 1: address \"0x80\""},
        {head + "  \"adresses\": [\"0x48\"]}", "x.json line 1: unknown key \"adresses\""},
        {head + "  \"addresses\": [\"0x48\"],\n  \"registers\": [\n    {\"number\": 0, "
                "\"name\": \"Temp\"}]}",
         "x.json line 6: name \"Temp\""},
        {head + "  \"addresses\": [\"0x48\"],", "x.json: not JSON"},
        {head + "  \"addresses\": [\"0x48\"], \"registers\": [{\"number\": 4e4444}]}",
         "x.json: not JSON"},  // a number no double holds
    };
    for (const Case& c : cases) {
        const Result<ChipDescription> read = ParseChipDescription(c.text, "x.json");
        ASSERT_FALSE(read) << c.said;
        // Compares the start of the message alone, so the parser may add more after it.
        EXPECT_EQ(read.Error().rfind(c.said, 0), 0u) << read.Error();
    }
    // The same head with a range of addresses is accepted, and registers may be left out, so the
    // refusals above come from the faults and not from the head.
    EXPECT_TRUE(ParseChipDescription(head + "  \"addresses\": [\"0x48-0x4b\"]}", "x.json"));
}
