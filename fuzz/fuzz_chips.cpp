// Any part description: the reader never reads or writes out of bounds,
// refuses with the file and a line, and what it accepts holds together:
// every field within its register, and a value decoded from any register
// value encodes back to the same field bits when it is a whole step.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chips/Chips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<ChipDescription> chip = ParseChipDescription(text, "f.json");
    if (!chip) {
        if (chip.Error().rfind("f.json", 0) != 0) {
            std::abort();  // a refusal names the file
        }
        return 0;
    }
    uint64_t seed = size;
    for (const ChipRegister& reg : chip->registers) {
        if (reg.fields.empty() || reg.Bytes() < 1 || reg.Bytes() > 4) {
            std::abort();
        }
        const std::vector<uint8_t> bytes = RegisterBytesOf(reg, seed * 0x9E3779B97F4A7C15u);
        const uint64_t value = RegisterValue(reg, bytes);
        if (RegisterBytesOf(reg, value) != bytes) {
            std::abort();
        }
        for (const ChipField& field : reg.fields) {
            if (field.low < 0 || field.high < field.low || field.high >= reg.width) {
                std::abort();
            }
            const FieldValue got = DecodeField(field, value);
            (void)FieldText(field, got);
            // Plain and signed fields read back whole (BCD may hold nibbles no
            // digit has), where the offset is within the field's reach of
            // the scale, as in any description of a part: far beyond it,
            // adding the offset drops the field's bits.
            const double scale = std::fabs(field.scale);
            if (!field.bcd && std::isfinite(got.value) && scale >= 1e-9 && scale <= 1e9 &&
                std::fabs(field.offset) <= scale * 4294967296.0) {
                const std::optional<uint64_t> again = EncodeField(field, got.value, value);
                if (again && *again != value) {
                    std::abort();
                }
            }
        }
        ++seed;
    }
    return 0;
}
