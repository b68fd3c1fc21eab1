#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/Result.h"

// Parts known by name: their addresses, registers and fields, as the JSON of
// docs/chips.md describes them, and register values in their units.

struct ChipField {
    std::string name;
    int high = 0;  // its bits in the register, high to low
    int low = 0;
    bool isSigned = false;
    bool bcd = false;
    double scale = 1;
    double offset = 0;
    std::string unit;
    std::vector<std::pair<uint32_t, std::string>> values;  // named raw values

    int Width() const { return high - low + 1; }
};

struct ChipRegister {
    uint32_t number = 0;
    std::string name;
    int width = 8;  // bits: 8, 16, 24 or 32
    bool bigEndian = true;
    bool readable = true;
    bool writable = true;
    std::optional<uint32_t> reset;
    std::vector<ChipField> fields;  // at least one: the whole register when none is given

    int Bytes() const { return width / 8; }
};

struct ChipDescription {
    std::string part;
    std::vector<std::string> aliases;
    std::string what;  // what it is, singular: "temperature sensor"
    std::vector<std::pair<uint8_t, uint8_t>> addresses;  // 7-bit ranges
    std::vector<ChipRegister> registers;
    std::string file;  // where it came from

    // Whether `name` is its name or an alias, in any case.
    bool Named(std::string_view name) const;
    bool At(uint8_t address7) const;
    const ChipRegister* Register(std::string_view name) const;
};

// One description from its text; the fault with the file and line it is on.
Result<ChipDescription> ParseChipDescription(std::string_view text, const std::string& file);

// A register's value from its bytes as they come off the bus, and back.
uint64_t RegisterValue(const ChipRegister& reg, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> RegisterBytesOf(const ChipRegister& reg, uint64_t value);

// A field of a register's value: the raw bits, the value in its unit, and
// the name of a named value.
struct FieldValue {
    uint64_t bits = 0;
    double value = 0;
    std::optional<std::string> named;
};
FieldValue DecodeField(const ChipField& field, uint64_t registerValue);
// "25.5 °C", "interrupt", "12"; the shortest text that reads back the same.
std::string FieldText(const ChipField& field, const FieldValue& value);
// The register's value with the field set to `value` (in its unit); nothing
// when the field cannot hold it.
std::optional<uint64_t> EncodeField(const ChipField& field, double value, uint64_t registerValue);

// The descriptions shipped with the program.
const std::vector<ChipDescription>& ShippedChips();

// The parts a program knows: those shipped, then the *.json descriptions of
// the user's own folder (when there is one) and of each of `folders` (which
// must be there), in name order, one of a known part's name taking its
// place. The first description with a fault fails them all.
Result<std::vector<ChipDescription>> LoadChips(const std::vector<std::string>& folders);
// The user's own folder: $XDG_DATA_HOME/talbus/chips, else
// ~/.local/share/talbus/chips; "" when neither can be named.
std::string UserChipFolder();

// A name in a part: a register, REGISTER.FIELD, or a field whose name no
// other register of the part has. `field` is null for a whole register.
struct ChipName {
    const ChipRegister* reg = nullptr;
    const ChipField* field = nullptr;
};
Result<ChipName> FindName(const ChipDescription& chip, std::string_view name);

// What set NAME VALUE writes: the register's value with the name's field
// (the whole register when `name.field` is null) set from `value`: raw bits
// as 0x..., one of the field's named values, or a number in its unit.
// Nothing when the field cannot hold it. `current` is the register's value
// now; only a name narrower than its register needs it (`NeedsCurrent`).
std::optional<uint64_t> ValueToWrite(const ChipName& name, const std::string& value,
                                     uint64_t current);
bool NeedsCurrent(const ChipName& name);

// What get prints of a name: "temperature = 25.5 °C (0x1980)", the raw value
// the register's; a register of several fields, then each field indented.
std::string ChipValueLines(std::string_view asked, const ChipName& name, uint64_t registerValue);
// The register's raw value as i2cget prints it: 0x19 or 0x1980.
std::string RawText(const ChipRegister& reg, uint64_t value);
// A part as the chips command lists it: "LM75 (LM75A, LM75B)  0x48-0x4f  temperature sensor".
std::string ChipLine(const ChipDescription& chip);
// The one named so, in any case; null when none is.
const ChipDescription* FindChip(const std::vector<ChipDescription>& chips, std::string_view name);
// Those that can sit at a 7-bit address, in the order given.
std::vector<const ChipDescription*> ChipsAt(const std::vector<ChipDescription>& chips,
                                            uint8_t address7);
