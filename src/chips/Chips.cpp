/*
 * Reads chip descriptions from JSON and uses them to translate between raw register values and
 * what people read or type. Parsing goes from the JSON tree through a checking reader, which
 * throws a fault with a line number that becomes a failed result. Loading starts from the built-in
 * descriptions and lets the user's folder, then the given folders, replace or add to them. Lookups
 * return pointers into those descriptions, so the list must outlive them unchanged. A write finds
 * its name, encodes the value into the register's current bits, then splits the result into bytes.
 */
#include "chips/Chips.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "chips/ShippedChipTexts.h"
#include "text/Numbers.h"
#include "text/ShownText.h"

namespace {

using Json = nlohmann::ordered_json;

// 1 MiB, or 1048576 bytes; LoadChips asks for one byte more than this to notice a larger file.
constexpr size_t kMostChipBytes = 1 << 20;

// A fault in a description, and the line of the object it is in.
struct Fault {
    // 0 when no line is known for the place of the fault.
    int line;
    std::string text;
};

// The line each object of the text begins on, in the order they begin.
std::vector<int> ObjectLines(std::string_view text) {
    std::vector<int> lines;
    int line = 1;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (inString) {
            // Skips the escaped character, so that \" does not end the string and a brace after it
            // is not taken for an object.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            lines.push_back(line);
        }
    }
    return lines;
}

// Each object's line, found by walking the objects in the order they stand.
void NumberObjects(const Json& node, const std::vector<int>& lines, size_t& next,
                   std::map<const Json*, int>& out) {
    if (node.is_object()) {
        out[&node] = next < lines.size() ? lines[next] : 0;
        ++next;
        for (const auto& item : node.items()) {
            NumberObjects(item.value(), lines, next, out);
        }
    } else if (node.is_array()) {
        for (const Json& item : node) {
            NumberObjects(item, lines, next, out);
        }
    }
}

// Checks a parsed tree and builds the description from it. Its methods either return a checked
// value or leave through Fail, so callers need no error tests between the steps.
class Reader {
public:
    explicit Reader(std::map<const Json*, int> lines) : lines(std::move(lines)) {}

    // Looks the line up by the node's address, so `where` must be a node of the numbered tree
    // itself, not a copy. Scalars and arrays have no entry; that is why most callers pass the
    // enclosing object.
    [[noreturn]] void Fail(const Json& where, const std::string& text) const {
        const auto it = lines.find(&where);
        throw Fault{it != lines.end() ? it->second : 0, text};
    }

    // Refusing unknown keys catches a misspelled optional key, such as "sgined", which would
    // otherwise quietly leave the default in force.
    void OnlyKeys(const Json& object, std::initializer_list<const char*> known) const {
        for (const auto& item : object.items()) {
            if (std::none_of(known.begin(), known.end(),
                             [&](const char* k) { return item.key() == k; })) {
                Fail(object, "unknown key \"" + ShownText(item.key(), 40) + "\"");
            }
        }
    }

    // An optional key that is absent gives an empty text, while one that is present but empty is a
    // fault, so an empty result means "not given".
    std::string Text(const Json& object, const char* key, bool required) const {
        if (!object.contains(key)) {
            if (required) {
                Fail(object, std::string("\"") + key + "\" is missing");
            }
            return {};
        }
        const Json& value = object.at(key);
        if (!value.is_string() || value.get<std::string>().empty() ||
            value.get<std::string>().size() > 200) {
            Fail(object, std::string("\"") + key + "\" must be a text of 1 to 200 characters");
        }
        return value.get<std::string>();
    }

    // A number written as JSON or as a text i2c-tools would read (0x50).
    uint32_t Whole(const Json& object, const Json& value, const std::string& what) const {
        // The parser stores non-negative integers as unsigned, so -1 and 80.0 are not taken here
        // and reach the failure below, as does a number above 32 bits.
        if (value.is_number_unsigned()) {
            if (value.get<uint64_t>() <= UINT32_MAX) {
                return static_cast<uint32_t>(value.get<uint64_t>());
            }
        } else if (value.is_string()) {
            if (const std::optional<uint32_t> n = ToolsNumber(value.get<std::string>())) {
                return *n;
            }
        }
        Fail(object, what + " must be a whole number (0x50 or 80)");
    }

    // `otherwise` stands in for an absent key alone; a key of the wrong type is a fault and does
    // not fall back to it.
    double Real(const Json& object, const char* key, double otherwise) const {
        if (!object.contains(key)) {
            return otherwise;
        }
        const Json& value = object.at(key);
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            Fail(object, std::string("\"") + key + "\" must be a number");
        }
        return value.get<double>();
    }

    bool Flag(const Json& object, const char* key) const {
        if (!object.contains(key)) {
            return false;
        }
        if (!object.at(key).is_boolean()) {
            Fail(object, std::string("\"") + key + "\" must be true or false");
        }
        return object.at(key).get<bool>();
    }

    // A register's or field's name: lower case, digits and _, as commands
    // name them.
    std::string Name(const Json& object) const {
        const std::string name = Text(object, "name", true);
        const bool good = std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (!good || (name[0] >= '0' && name[0] <= '9') || name.size() > 40) {
            Fail(object, "name \"" + ShownText(name, 40) +
                             "\": lower-case letters, digits and _, a letter first");
        }
        return name;
    }

    ChipField Field(const Json& object, int width) const {
        if (!object.is_object()) {
            Fail(object, "a field must be an object");
        }
        OnlyKeys(object, {"name", "bits", "signed", "bcd", "scale", "offset", "unit", "values"});
        ChipField field;
        field.name = Name(object);
        const std::string bits = Text(object, "bits", true);
        // "7:4" gives high 7 and low 4. Without a colon, substr(0, npos) is the whole text and the
        // one number serves as both ends, so "3" is a single bit.
        const size_t colon = bits.find(':');
        const std::optional<uint32_t> high = ToolsNumber(bits.substr(0, colon));
        const std::optional<uint32_t> low =
            colon == std::string::npos ? high : ToolsNumber(bits.substr(colon + 1));
        if (!high || !low || *high < *low || static_cast<int>(*high) >= width) {
            Fail(object, "bits \"" + ShownText(bits, 20) + "\": HIGH:LOW or one bit, within the " +
                             std::to_string(width) + "-bit register");
        }
        field.high = static_cast<int>(*high);
        field.low = static_cast<int>(*low);
        field.isSigned = Flag(object, "signed");
        field.bcd = Flag(object, "bcd");
        // DecodeField and EncodeField test the sign first and BCD in the else branch, so a field
        // with both would lose its BCD meaning.
        if (field.isSigned && field.bcd) {
            Fail(object, "a field is signed or BCD, not both");
        }
        field.scale = Real(object, "scale", 1);
        field.offset = Real(object, "offset", 0);
        // EncodeField divides by the scale.
        if (field.scale == 0) {
            Fail(object, "\"scale\" must not be 0");
        }
        field.unit = Text(object, "unit", false);
        if (object.contains("values")) {
            const Json& values = object.at("values");
            if (!values.is_object()) {
                Fail(object, "\"values\" must be an object of raw value: name");
            }
            for (const auto& item : values.items()) {
                const std::optional<uint32_t> raw = ToolsNumber(item.key());
                // The width is tested first because shifting a 32-bit number by 32 is undefined.
                // In a 4-bit field, 15 >> 4 is 0 and fits, while 16 >> 4 is 1 and is refused. Keys
                // are raw bits, so -1 in a signed 4-bit field is listed as 15.
                if (!raw || (field.Width() < 32 && *raw >> field.Width() != 0) ||
                    !item.value().is_string() || item.value().get<std::string>().empty()) {
                    Fail(values, "value \"" + ShownText(item.key(), 20) +
                                     "\": a raw value the field holds, and its name");
                }
                field.values.emplace_back(*raw, item.value().get<std::string>());
            }
        }
        return field;
    }

    // `bigEndian` is the chip's byte order, used unless the register gives its own. The width is
    // settled before the reset value and the fields, which are checked against it.
    ChipRegister Register(const Json& object, bool bigEndian) const {
        if (!object.is_object()) {
            Fail(object, "a register must be an object");
        }
        OnlyKeys(object,
                 {"number", "name", "width", "byte_order", "access", "reset", "fields"});
        ChipRegister reg;
        if (!object.contains("number")) {
            Fail(object, "\"number\" is missing");
        }
        reg.number = Whole(object, object.at("number"), "\"number\"");
        if (reg.number > 0xFFFF) {
            Fail(object, "\"number\" must be 0 to 0xFFFF");
        }
        reg.name = Name(object);
        reg.width = object.contains("width")
                        ? static_cast<int>(Whole(object, object.at("width"), "\"width\""))
                        : 8;
        if (reg.width != 8 && reg.width != 16 && reg.width != 24 && reg.width != 32) {
            Fail(object, "\"width\" must be 8, 16, 24 or 32 bits");
        }
        reg.bigEndian = ByteOrder(object, bigEndian);
        const std::string access = object.contains("access") ? Text(object, "access", true) : "rw";
        if (access != "r" && access != "w" && access != "rw") {
            Fail(object, "\"access\" must be \"r\", \"w\" or \"rw\"");
        }
        reg.readable = access != "w";
        reg.writable = access != "r";
        if (object.contains("reset")) {
            reg.reset = Whole(object, object.at("reset"), "\"reset\"");
            // As with the fields, the shift is made for widths below 32 alone; a 32-bit register
            // can hold whatever Whole returns.
            if (reg.width < 32 && *reg.reset >> reg.width != 0) {
                Fail(object, "\"reset\" does not fit the register");
            }
        }
        if (object.contains("fields")) {
            const Json& fields = object.at("fields");
            if (!fields.is_array() || fields.empty()) {
                Fail(object, "\"fields\" must be a list of at least one field");
            }
            std::set<std::string> names;
            for (const Json& item : fields) {
                reg.fields.push_back(Field(item, reg.width));
                // Field names are unique within one register, but two registers may share one;
                // FindName then asks for the register as well.
                if (!names.insert(reg.fields.back().name).second) {
                    Fail(item, "field \"" + reg.fields.back().name + "\" twice");
                }
            }
        } else {
            // A register described without fields gets one that bears its own name and reaches its
            // top bit, so later code can count on at least one field.
            ChipField whole;
            whole.name = reg.name;
            whole.high = reg.width - 1;
            reg.fields.push_back(whole);
        }
        return reg;
    }

    bool ByteOrder(const Json& object, bool otherwise) const {
        if (!object.contains("byte_order")) {
            return otherwise;
        }
        const std::string order = Text(object, "byte_order", true);
        if (order != "big" && order != "little") {
            Fail(object, "\"byte_order\" must be \"big\" (high byte first) or \"little\"");
        }
        return order == "big";
    }

    ChipDescription Chip(const Json& object) const {
        if (!object.is_object()) {
            throw Fault{1, "a description is one JSON object"};
        }
        OnlyKeys(object, {"part", "aliases", "what", "addresses", "byte_order", "registers"});
        ChipDescription chip;
        chip.part = Text(object, "part", true);
        chip.what = Text(object, "what", true);
        if (object.contains("aliases")) {
            const Json& aliases = object.at("aliases");
            if (!aliases.is_array()) {
                Fail(object, "\"aliases\" must be a list of names");
            }
            for (const Json& alias : aliases) {
                if (!alias.is_string() || alias.get<std::string>().empty()) {
                    Fail(object, "\"aliases\" must be a list of names");
                }
                chip.aliases.push_back(alias.get<std::string>());
            }
        }
        if (!object.contains("addresses") || !object.at("addresses").is_array() ||
            object.at("addresses").empty()) {
            Fail(object, "\"addresses\" must list the 7-bit addresses it can have");
        }
        for (const Json& range : object.at("addresses")) {
            const std::string text = range.is_string() ? range.get<std::string>() : "";
            // "0x48-0x4f" is cut at the dash into first 0x48 and last 0x4f. A lone address gives a
            // range whose two ends are equal. Both ends are included when At compares.
            const size_t dash = text.find('-');
            const std::optional<uint32_t> first = ToolsNumber(text.substr(0, dash));
            const std::optional<uint32_t> last =
                dash == std::string::npos ? first : ToolsNumber(text.substr(dash + 1));
            if (!first || !last || *first > *last || *last > 0x7F) {
                Fail(object, "address \"" + ShownText(text, 20) +
                                 "\": a 7-bit address or FIRST-LAST (0x48-0x4f)");
            }
            chip.addresses.emplace_back(static_cast<uint8_t>(*first),
                                        static_cast<uint8_t>(*last));
        }
        // Read before the registers, which inherit it; high byte first when the chip says nothing.
        const bool bigEndian = ByteOrder(object, true);
        if (object.contains("registers")) {
            const Json& registers = object.at("registers");
            if (!registers.is_array()) {
                Fail(object, "\"registers\" must be a list");
            }
            // Names and numbers are each unique in a chip, so a lookup by name has one answer and
            // no two entries describe the same register number.
            std::set<std::string> names;
            std::set<uint32_t> numbers;
            for (const Json& item : registers) {
                chip.registers.push_back(Register(item, bigEndian));
                const ChipRegister& reg = chip.registers.back();
                if (!names.insert(reg.name).second) {
                    Fail(item, "register \"" + reg.name + "\" twice");
                }
                if (!numbers.insert(reg.number).second) {
                    Fail(item, "register number " + std::to_string(reg.number) + " twice");
                }
            }
        }
        return chip;
    }

private:
    std::map<const Json*, int> lines;
};


// The low `width` bits set: 4 gives 0xF. A shift by 64 is undefined, so that width is answered
// separately.
uint64_t Mask(int width) {
    return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

}  // namespace

// Case is ignored. The sizes are compared first, since strncasecmp over name.size() characters
// would accept a longer name that merely begins the same, and a string_view need not end in a
// null.
bool ChipDescription::Named(std::string_view name) const {
    const auto same = [name](const std::string& other) {
        return other.size() == name.size() &&
               strncasecmp(other.data(), name.data(), name.size()) == 0;
    };
    return same(part) || std::any_of(aliases.begin(), aliases.end(), same);
}

bool ChipDescription::At(uint8_t address7) const {
    return std::any_of(addresses.begin(), addresses.end(), [address7](const auto& range) {
        return address7 >= range.first && address7 <= range.second;
    });
}

// Compares case exactly, unlike chip names. The pointer goes into the register list and is null
// when nothing matches; changing the list makes it stale.
const ChipRegister* ChipDescription::Register(std::string_view name) const {
    const auto it = std::find_if(registers.begin(), registers.end(),
                                 [name](const ChipRegister& reg) { return reg.name == name; });
    return it != registers.end() ? &*it : nullptr;
}

Result<ChipDescription> ParseChipDescription(std::string_view text, const std::string& file) {
    const std::string shown = ShownName(file);
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception& error) {
        // The parser says where: "... at line 3, column 5: ..." (a number
        // beyond a double is refused too).
        return Result<ChipDescription>::Failure(shown + ": not JSON: " +
                                                ShownText(error.what(), 200));
    }
    std::map<const Json*, int> lines;
    size_t next = 0;
    // Runs on the finished tree, since the map holds addresses of its nodes. `json` then stays in
    // place until the reader is done with it.
    NumberObjects(json, ObjectLines(text), next, lines);
    try {
        // The reader's faults carry a line and are caught first; an error from the JSON library
        // itself while the tree is being walked becomes a failure without one.
        ChipDescription chip = Reader(std::move(lines)).Chip(json);
        chip.file = file;
        return chip;
    } catch (const Fault& fault) {
        return Result<ChipDescription>::Failure(shown + " line " + std::to_string(fault.line) +
                                                ": " + fault.text);
    } catch (const Json::exception& error) {
        return Result<ChipDescription>::Failure(shown + ": " + ShownText(error.what(), 200));
    }
}

// Takes the bytes in the order they came over the bus, most significant first after reordering.
// 0x12, 0x34 gives 0x1234 when the high byte comes first, else 0x3412. Bytes beyond the register's
// size are ignored, fewer bytes give a value of those alone, and none give 0.
uint64_t RegisterValue(const ChipRegister& reg, const std::vector<uint8_t>& bytes) {
    uint64_t value = 0;
    const size_t n = std::min<size_t>(bytes.size(), static_cast<size_t>(reg.Bytes()));
    for (size_t i = 0; i < n; ++i) {
        const size_t at = reg.bigEndian ? i : n - 1 - i;
        value = value << 8 | bytes[at];
    }
    return value;
}

// The reverse of RegisterValue: for 0x1234 in two bytes the shifts are 8 then 0 with the high byte
// first, giving 0x12, 0x34, and 0 then 8 otherwise. Bits above the register's size are dropped.
std::vector<uint8_t> RegisterBytesOf(const ChipRegister& reg, uint64_t value) {
    std::vector<uint8_t> bytes(static_cast<size_t>(reg.Bytes()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const size_t shift = 8 * (reg.bigEndian ? bytes.size() - 1 - i : i);
        bytes[i] = static_cast<uint8_t>(value >> shift);
    }
    return bytes;
}

// Cuts the field's bits out, reads them as unsigned, signed or BCD, then applies scale and offset.
// A signed field 15:4 with scale 0.0625 in register 0x1900 has bits 0x190 = 400, so its value is
// 25.
FieldValue DecodeField(const ChipField& field, uint64_t registerValue) {
    FieldValue out;
    out.bits = registerValue >> field.low & Mask(field.Width());
    double number = static_cast<double>(out.bits);
    if (field.isSigned && (out.bits >> (field.Width() - 1) & 1) != 0) {
        // Two's complement: with the top bit set, 2 to the width is taken off. Four bits of 0xF
        // are 15 - 16 = -1.
        number -= std::ldexp(1.0, field.Width());
    } else if (field.bcd) {
        uint64_t decimal = 0;
        // Starts at the highest digit, the width being rounded up to whole digits of 4 bits: 7 or
        // 8 bits both start at shift 4. 0x59 becomes 5, then 5 * 10 + 9 = 59. A digit above 9 is
        // not refused: 0x1A counts as 20.
        for (int shift = (field.Width() + 3) / 4 * 4 - 4; shift >= 0; shift -= 4) {
            decimal = decimal * 10 + (out.bits >> shift & 0xF);
        }
        number = static_cast<double>(decimal);
    }
    out.value = number * field.scale + field.offset;
    // Matched on the raw bits, before sign, scale or offset. If a raw value is listed twice, the
    // later name stands.
    for (const auto& [raw, name] : field.values) {
        if (raw == out.bits) {
            out.named = name;
        }
    }
    return out;
}

// A name replaces both number and unit. Otherwise to_chars writes the shortest text that reads
// back as the same double, so 25.0 is shown as 25.
std::string FieldText(const ChipField& field, const FieldValue& value) {
    if (value.named) {
        return *value.named;
    }
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value.value);
    std::string shown = error == std::errc() ? std::string(text, end) : "?";
    return field.unit.empty() ? shown : shown + " " + field.unit;
}

// Undoes DecodeField: offset off, divided by scale, range checked, then placed among the
// register's other bits. Nothing is returned for a value the field cannot hold, rather than a
// clipped one.
std::optional<uint64_t> EncodeField(const ChipField& field, double value, uint64_t registerValue) {
    const double steps = (value - field.offset) / field.scale;
    const double rounded = std::round(steps);
    // A value between two steps of the field is not taken as either.
    if (!std::isfinite(steps) || std::fabs(steps - rounded) > 1e-6 * std::max(1.0, std::fabs(steps))) {
        return std::nullopt;
    }
    const int width = field.Width();
    uint64_t bits = 0;
    if (field.isSigned) {
        // Eight bits take -128 to 127: low is -128 and -low - 1 is 127.
        const double low = -std::ldexp(1.0, width - 1);
        if (rounded < low || rounded > -low - 1) {
            return std::nullopt;
        }
        // Goes through int64_t because converting a negative double straight to an unsigned type
        // is undefined. The mask then keeps the field's bits, so -1 in 4 bits is 0xF.
        bits = static_cast<uint64_t>(static_cast<int64_t>(rounded)) & Mask(width);
    } else if (field.bcd) {
        // The digit count includes a partial top digit: 7 or 8 bits are two digits, so the value
        // must be below 100.
        if (rounded < 0 || rounded >= std::pow(10.0, (width + 3) / 4)) {
            return std::nullopt;
        }
        auto decimal = static_cast<uint64_t>(rounded);
        for (int shift = 0; shift < width; shift += 4, decimal /= 10) {
            bits |= (decimal % 10) << shift;
        }
        // Catches a top digit too large for a partial one: in 7 bits, 59 is 0x59 and fits, but 85
        // is 0x85 and needs an eighth bit.
        if (bits >> width != 0) {
            return std::nullopt;
        }
    } else {
        if (rounded < 0 || rounded > static_cast<double>(Mask(width))) {
            return std::nullopt;
        }
        bits = static_cast<uint64_t>(rounded);
    }
    const uint64_t mask = Mask(width) << field.low;
    // Neighbouring fields keep their bits: writing 3 to field 3:0 of 0xA5 gives 0xA3.
    return (registerValue & ~mask) | (bits << field.low & mask);
}

const std::vector<ChipDescription>& ShippedChips() {
    // Parsed at the first call and kept for the life of the program, so references and pointers
    // into the list stay good. The language makes this initialization safe when threads call at
    // once.
    static const std::vector<ChipDescription> chips = [] {
        std::vector<ChipDescription> read;
        for (const ShippedChipText& shipped : ShippedChipTexts()) {
            // A test reads each one; one that failed would be left out, not fatal.
            if (Result<ChipDescription> chip = ParseChipDescription(shipped.text, shipped.file)) {
                read.push_back(chip.Take());
            }
        }
        return read;
    }();
    return chips;
}

// Works on a copy of the built-in list, so replacements do not reach ShippedChips. One bad file
// fails the whole load with its reason; it is not skipped.
Result<std::vector<ChipDescription>> LoadChips(const std::vector<std::string>& folders) {
    std::vector<ChipDescription> chips = ShippedChips();
    // Returns an empty text for success, else the reason. A missing folder is an error when
    // `required`, and otherwise counts as a folder with nothing in it.
    const auto take = [&chips](const std::string& folder, bool required) -> std::string {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) {
            return required ? "chip folder " + ShownName(folder) + ": no such folder" : "";
        }
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().extension() == ".json" && entry.is_regular_file(error)) {
                files.push_back(entry.path());
            }
        }
        // Directory order is unspecified. Sorting makes it predictable which of two files for the
        // same part wins: the later path.
        std::sort(files.begin(), files.end());
        for (const std::filesystem::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            // One byte over the limit is enough to tell a file that is too large without reading
            // all of it.
            std::string text(kMostChipBytes + 1, '\0');
            in.read(text.data(), static_cast<std::streamsize>(text.size()));
            // A file shorter than the buffer sets the eof and fail bits in the normal course, so
            // bad() alone is tested and gcount() tells how much came.
            if (in.bad()) {
                return ShownName(file.string()) + ": cannot be read";
            }
            text.resize(static_cast<size_t>(in.gcount()));
            if (text.size() > kMostChipBytes) {
                return ShownName(file.string()) + ": larger than 1 MiB";
            }
            Result<ChipDescription> chip = ParseChipDescription(text, file.string());
            if (!chip) {
                return chip.Error();
            }
            // The new part name is compared with the part names and aliases already held, so a
            // file for an alias replaces the chip that lists it. The replacement takes the old
            // place in the list; the two are not merged.
            const auto same = std::find_if(chips.begin(), chips.end(), [&](const ChipDescription& c) {
                return c.Named(chip->part);
            });
            if (same != chips.end()) {
                *same = chip.Take();
            } else {
                chips.push_back(chip.Take());
            }
        }
        return {};
    };
    // Taken before the given folders, so that a description from those overrides the user's own.
    if (const std::string own = UserChipFolder(); !own.empty()) {
        if (const std::string error = take(own, false); !error.empty()) {
            return Result<std::vector<ChipDescription>>::Failure(error);
        }
    }
    for (const std::string& folder : folders) {
        if (const std::string error = take(folder, true); !error.empty()) {
            return Result<std::vector<ChipDescription>>::Failure(error);
        }
    }
    return chips;
}

std::string UserChipFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over as if unset, as the XDG specification asks; HOME is
    // held to the same test. When neither is absolute, the empty result makes LoadChips skip this
    // folder.
    if (data != nullptr && *data == '/') {
        return std::string(data) + "/talbus/chips";
    }
    const char* home = std::getenv("HOME");
    return home != nullptr && *home == '/' ? std::string(home) + "/.local/share/talbus/chips"
                                           : std::string();
}

// Accepts REGISTER.FIELD, a register, or a bare field name, in that order. The result points into
// `chip`, which must outlive it.
Result<ChipName> FindName(const ChipDescription& chip, std::string_view name) {
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        const ChipRegister* reg = chip.Register(name.substr(0, dot));
        const std::string_view fieldName = name.substr(dot + 1);
        if (reg != nullptr) {
            for (const ChipField& field : reg->fields) {
                if (field.name == fieldName) {
                    return ChipName{reg, &field};
                }
            }
        }
        return Result<ChipName>::Failure(chip.part + " has no " + ShownText(name, 80));
    }
    // A register's name wins over a field of the same name elsewhere. With exactly one field in
    // the register the result holds that field, so its scale and unit apply; with several, `field`
    // is null and means the whole register.
    if (const ChipRegister* reg = chip.Register(name)) {
        // A register of one field that fills it is read as that field.
        const bool one = reg->fields.size() == 1;
        return ChipName{reg, one ? &reg->fields.front() : nullptr};
    }
    // Looks through all registers instead of stopping at the first match, since a field name
    // shared by several must be refused, not guessed.
    ChipName found;
    int count = 0;
    for (const ChipRegister& reg : chip.registers) {
        for (const ChipField& field : reg.fields) {
            if (field.name == name) {
                found = {&reg, &field};
                ++count;
            }
        }
    }
    if (count == 1) {
        return found;
    }
    return Result<ChipName>::Failure(
        count == 0 ? chip.part + " has no " + ShownText(name, 80)
                   : std::string(name) + " is a field of several " + chip.part +
                         " registers: name it REGISTER." + std::string(name));
}

// Tells whether a write must first read the register to preserve bits outside the field. Field 7:4
// of an 8-bit register needs that; field 7:0, or a whole register, does not, and `current` then
// has no effect on the result.
bool NeedsCurrent(const ChipName& name) {
    return name.field != nullptr &&
           !(name.field->low == 0 && name.field->Width() == name.reg->width);
}

// Gives the full register value to write, or nothing when the text does not fit. Text in 0x is raw
// bits; other text is a value's name or a number in the field's unit. With scale 0.0625, "0x10"
// writes 16 steps, which is 1, while "16" writes 256 steps. A whole register without a chosen
// field takes the 0x form alone.
std::optional<uint64_t> ValueToWrite(const ChipName& name, const std::string& value,
                                     uint64_t current) {
    const ChipField* field = name.field;
    const int width = field != nullptr ? field->Width() : name.reg->width;
    const int low = field != nullptr ? field->low : 0;
    std::optional<uint64_t> bits;
    if (value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0) {
        if (const std::optional<uint32_t> raw = ToolsNumber(value)) {
            bits = *raw;
        }
    } else if (field != nullptr) {
        // Names come before numbers: if raw 3 is named "8", typing 8 writes 3.
        for (const auto& [raw, text] : field->values) {
            if (text == value) {
                bits = raw;
            }
        }
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // The number must use up the whole text, so "25C" is refused. EncodeField does its own
        // range check and merging, hence the direct return.
        if (!bits && !value.empty() && end == value.c_str() + value.size()) {
            return EncodeField(*field, number, current);
        }
    }
    // Raw bits and named values meet here: either must fit the width before being merged into
    // `current`.
    if (!bits || (width < 64 && *bits >> width != 0)) {
        return std::nullopt;
    }
    const uint64_t mask = Mask(width) << low;
    return (current & ~mask) | (*bits << low & mask);
}

std::string RawText(const ChipRegister& reg, uint64_t value) {
    char text[24];
    // One hex digit for each 4 bits, padded with zeros, so a 16-bit 0x190 is shown as 0x0190. The
    // cast matches what %llx expects.
    std::snprintf(text, sizeof text, "0x%0*llx", reg.width / 4,
                  static_cast<unsigned long long>(value));
    return text;
}

// `name.reg` must be set. For a field the result is one line, such as "temp = 25 C (0x1900)",
// where the brackets hold the whole register, not the field's bits alone. For a register it is the
// raw value and then an indented line for each field, with no line break at the end.
std::string ChipValueLines(std::string_view asked, const ChipName& name, uint64_t registerValue) {
    const ChipRegister& reg = *name.reg;
    if (name.field != nullptr) {
        return std::string(asked) + " = " +
               FieldText(*name.field, DecodeField(*name.field, registerValue)) + " (" +
               RawText(reg, registerValue) + ")";
    }
    std::string lines = std::string(asked) + " = " + RawText(reg, registerValue);
    for (const ChipField& field : reg.fields) {
        lines += "\n  " + field.name + " = " + FieldText(field, DecodeField(field, registerValue));
    }
    return lines;
}

std::string ChipLine(const ChipDescription& chip) {
    std::string names = chip.part;
    for (size_t i = 0; i < chip.aliases.size(); ++i) {
        // The first alias opens the bracket and the last closes it, so "A" with aliases "B" and
        // "C" reads "A (B, C)", and a part without aliases has no brackets.
        names += (i == 0 ? " (" : ", ") + chip.aliases[i] + (i + 1 == chip.aliases.size() ? ")" : "");
    }
    std::string addresses;
    char range[16];
    for (const auto& [first, last] : chip.addresses) {
        // A range with equal ends is shown as one address, 0x48, and a wider one as 0x48-0x4f.
        if (first == last) {
            std::snprintf(range, sizeof range, "0x%02x", first);
        } else {
            std::snprintf(range, sizeof range, "0x%02x-0x%02x", first, last);
        }
        addresses += (addresses.empty() ? "" : ", ") + std::string(range);
    }
    return names + "  " + addresses + "  " + chip.what;
}

// Matches part names and aliases without regard to case; the first in the list wins. Null when
// none matches.
const ChipDescription* FindChip(const std::vector<ChipDescription>& chips, std::string_view name) {
    const auto it = std::find_if(chips.begin(), chips.end(),
                                 [name](const ChipDescription& chip) { return chip.Named(name); });
    return it != chips.end() ? &*it : nullptr;
}

// Different chips can share an address, so all candidates are returned, in list order; an empty
// result means none is described there. The pointers go into `chips` and last as long as that list
// is unchanged.
std::vector<const ChipDescription*> ChipsAt(const std::vector<ChipDescription>& chips,
                                            uint8_t address7) {
    std::vector<const ChipDescription*> at;
    for (const ChipDescription& chip : chips) {
        if (chip.At(address7)) {
            at.push_back(&chip);
        }
    }
    return at;
}
