/*
 * Builds the configuration of a simulated bench, from JSON text or from built-in values.
 * LoadBenchFile reads the file and ParseBench checks it in steps: nesting depth, JSON syntax,
 * duplicate keys, then the fields. Tables of Field entries say how a key is read into a struct,
 * and ReadFields walks them from the bench down to adapters, slaves and live registers. One Reader
 * goes through the whole descent; it keeps the first problem and the sum of the slaves' memory. A
 * reading function that returns false has noted a problem there, and ParseBench turns it into the
 * error text.
 */
#include "sim/SimBench.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "device/qvxlink.h"
#include "text/ShownText.h"

namespace sim {

namespace {

using nlohmann::json;

// The messages for file size, nesting, adapter count, serial length and slave memory spell these
// limits out as literals, so a changed limit needs its message changed too.
constexpr size_t kMaxBenchFileBytes = 64u << 20;
constexpr int kMaxNesting = 32;
constexpr size_t kMaxAdapters = 64;
constexpr size_t kMaxSerialLength = QVX_SERIAL_UNITS - 1;
constexpr uint32_t kMaxSlaveSize = 65536;
constexpr uint64_t kMaxSlaveMemory = 64u << 20;  // all slaves of a bench together
// Bounds on simulated waits: a read waits at most its time-out times the
// scale, a minute at the most.
constexpr double kMaxTimeScale = 60;
constexpr double kMaxLatencyMs = 60000;

// A problem in the bench, with the place where it was found.
struct Problem {
    std::string place;
    std::string what;
};

// Checks single JSON values. On failure a method notes the problem, returns false and leaves `out`
// unchanged. The state lasts for one bench, so slaveMemory adds up across its adapters.
class Reader {
public:
    std::optional<Problem> problem;
    uint64_t slaveMemory = 0;

    bool Fail(const std::string& place, const std::string& what) {
        // The first problem stays; false is returned so that a caller can end with `return
        // r.Fail(...)`.
        if (!problem) {
            problem = Problem{place, what};
        }
        return false;
    }

    bool Object(const json& value, const std::string& place, std::set<std::string> known) {
        if (!value.is_object()) {
            return Fail(place, "must be an object");
        }
        // Unknown keys are refused before a field is read, so a misspelt optional key is an error
        // rather than a silent default.
        for (const auto& item : value.items()) {
            if (known.count(item.key()) == 0) {
                return Fail(Join(place, item.key()), "is not a known field");
            }
        }
        return true;
    }

    // A JSON integer or a "0x..." string, within [low, high].
    bool Number(const json& value, const std::string& place, uint64_t low, uint64_t high,
                uint64_t& out) {
        uint64_t number = 0;
        bool tooLarge = false;
        // The library counts unsigned numbers as integers too, so the unsigned test has to come
        // first: a value above the int64_t range would come out negative through get<int64_t>.
        if (value.is_number_unsigned()) {
            number = value.get<uint64_t>();
        } else if (value.is_number_integer()) {
            if (value.get<int64_t>() < 0) {
                return Fail(place, "must not be negative");
            }
            number = static_cast<uint64_t>(value.get<int64_t>());
        } else if (value.is_number_float()) {
            const double d = value.get<double>();
            // Whole numbers in float form pass: 1e2 is read as 100.
            if (!std::isfinite(d) || d != std::floor(d)) {
                return Fail(place, "must be a whole number");
            }
            if (d < 0) {
                return Fail(place, "must not be negative");
            }
            // Compared as a double before the cast, since casting a double beyond the uint64_t
            // range is undefined.
            tooLarge = d > static_cast<double>(high);
            number = tooLarge ? 0 : static_cast<uint64_t>(d);
        } else if (value.is_string()) {
            const std::string text = value.get<std::string>();
            if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
                return Fail(place, "must be a number or a \"0x...\" hex string");
            }
            const char* end = text.data() + text.size();
            // from_chars takes no 0x prefix, hence the start at 2. On overflow it still moves past
            // the digits, so `stop` tells a stray character ("0x1G") from a number too long for 64
            // bits, which is left to the range message below.
            const auto [stop, error] = std::from_chars(text.data() + 2, end, number, 16);
            if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
                return Fail(place, "\"" + ShownText(text) + "\" is not a hex number");
            }
            tooLarge = error == std::errc::result_out_of_range;
        } else {
            return Fail(place, "must be a number or a \"0x...\" hex string");
        }
        if (tooLarge || number < low || number > high) {
            return Fail(place,
                        "must be between " + std::to_string(low) + " and " + std::to_string(high));
        }
        out = number;
        return true;
    }

    bool Real(const json& value, const std::string& place, double high, double& out) {
        if (!value.is_number()) {
            return Fail(place, "must be a number");
        }
        const double d = value.get<double>();
        // 0 passes, so a field that must be above 0 needs its own test, as period_ms has in
        // ReadLive.
        if (!std::isfinite(d) || d < 0 || d > high) {
            std::ostringstream bound;
            bound << "must be between 0 and " << high;
            return Fail(place, bound.str());
        }
        out = d;
        return true;
    }

    bool Bool(const json& value, const std::string& place, bool& out) {
        if (!value.is_boolean()) {
            return Fail(place, "must be true or false");
        }
        out = value.get<bool>();
        return true;
    }

    // An empty place leaves the key alone; "adapters[0]" and "serial" give "adapters[0].serial".
    static std::string Join(const std::string& place, const std::string& key) {
        const std::string shown = ShownText(key);
        return place.empty() ? shown : place + "." + shown;
    }
};

// Bytes are whitespace-separated words of one or two hex digits, so "5" is 5 and "0x" is refused
// at the x. Fewer bytes than `size` are accepted and `out` stays that short. The slave's size has
// to be read already.
bool ReadData(Reader& r, const json& value, const std::string& place, uint32_t size,
              std::vector<uint8_t>& out) {
    if (!value.is_string()) {
        return r.Fail(place, "must be a text of hex bytes such as \"00 01 02\"");
    }
    const std::string text = value.get<std::string>();
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        unsigned byte = 0;
        const char* end = word.data() + word.size();
        if (word.size() > 2 || std::from_chars(word.data(), end, byte, 16).ptr != end) {
            return r.Fail(place, "\"" + ShownText(word) + "\" is not a hex byte");
        }
        if (out.size() == size) {
            return r.Fail(place, "holds more bytes than the slave's size");
        }
        out.push_back(static_cast<uint8_t>(byte));
    }
    return true;
}

// How one key of an object is read into the configuration it belongs to.
template <typename T>
using FieldReader = std::function<bool(Reader&, const json&, const std::string& place, T&)>;

// One key of a JSON object. Without whenMissing the key is optional, and the member keeps the
// value its struct starts with.
template <typename T>
struct Field {
    const char* key;
    FieldReader<T> read;
    const char* whenMissing = nullptr;  // the problem when a required key is absent
};

// The lambda copies its captures, as it outlives this call. `high` must fit M, or the cast would
// cut the number.
template <typename T, typename M>
FieldReader<T> NumberInto(M T::*member, uint64_t low, uint64_t high) {
    return [=](Reader& r, const json& value, const std::string& place, T& target) {
        uint64_t number = 0;
        if (!r.Number(value, place, low, high, number)) {
            return false;
        }
        target.*member = static_cast<M>(number);
        return true;
    };
}

template <typename T>
FieldReader<T> BoolInto(bool T::*member) {
    return [=](Reader& r, const json& value, const std::string& place, T& target) {
        return r.Bool(value, place, target.*member);
    };
}

template <typename T>
FieldReader<T> RealInto(double T::*member, double high) {
    return [=](Reader& r, const json& value, const std::string& place, T& target) {
        return r.Real(value, place, high, target.*member);
    };
}

// A count, or null for none.
template <typename T>
FieldReader<T> CountInto(std::optional<uint32_t> T::*member) {
    return [=](Reader& r, const json& value, const std::string& place, T& target) {
        // null and 0 differ: null clears the member, 0 stores a count of zero.
        if (value.is_null()) {
            (target.*member).reset();
            return true;
        }
        uint64_t number = 0;
        if (!r.Number(value, place, 0, std::numeric_limits<uint32_t>::max(), number)) {
            return false;
        }
        target.*member = static_cast<uint32_t>(number);
        return true;
    };
}

// An object whose keys are the fields', read in the fields' order.
template <typename T>
bool ReadFields(Reader& r, const json& value, const std::string& place,
                const std::vector<Field<T>>& fields, T& target) {
    std::set<std::string> known;
    for (const Field<T>& field : fields) {
        known.insert(field.key);
    }
    if (!r.Object(value, place, known)) {
        return false;
    }
    for (const Field<T>& field : fields) {
        if (!value.contains(field.key)) {
            if (field.whenMissing != nullptr) {
                return r.Fail(place, field.whenMissing);
            }
            continue;
        }
        if (!field.read(r, value[field.key], Reader::Join(place, field.key), target)) {
            return false;
        }
    }
    return true;
}

const std::vector<Field<LiveRegister>>& LiveFields() {
    static const std::vector<Field<LiveRegister>> fields = {
        {"register", NumberInto(&LiveRegister::reg, 0, 0xFFFF), "needs a \"register\""},
        {"kind",
         [](Reader& r, const json& value, const std::string& place, LiveRegister& live) {
             const std::pair<const char*, LiveRegister::Kind> kinds[] = {
                 {"counter", LiveRegister::Kind::Counter},
                 {"wave", LiveRegister::Kind::Wave},
                 {"noise", LiveRegister::Kind::Noise}};
             for (const auto& [word, kind] : kinds) {
                 // The type is tested first, since get<std::string>() throws on a value that is no
                 // string.
                 if (value.is_string() && value.get<std::string>() == word) {
                     live.kind = kind;
                     return true;
                 }
             }
             return r.Fail(place, "must be \"counter\", \"wave\" or \"noise\"");
         },
         "needs a \"kind\""},
        {"bytes", NumberInto(&LiveRegister::bytes, 1, 2)},
        {"low", RealInto(&LiveRegister::low, 65535)},
        {"high", RealInto(&LiveRegister::high, 65535)},
        {"period_ms", RealInto(&LiveRegister::periodMs, kMaxLatencyMs * 1000)},
        {"bcd", BoolInto(&LiveRegister::bcd)},
    };
    return fields;
}

bool ReadLive(Reader& r, const json& value, const std::string& place, SlaveConfig& slave) {
    if (!value.is_array()) {
        return r.Fail(place, "must be an array");
    }
    for (size_t i = 0; i < value.size(); ++i) {
        const std::string livePlace = place + "[" + std::to_string(i) + "]";
        LiveRegister live;
        if (!ReadFields(r, value[i], livePlace, LiveFields(), live)) {
            return false;
        }
        // Tested after the whole object is read, since either side may be a default that the file
        // does not give.
        if (live.low > live.high) {
            return r.Fail(Reader::Join(livePlace, "low"), "must not be above \"high\"");
        }
        if (live.periodMs <= 0) {
            return r.Fail(Reader::Join(livePlace, "period_ms"), "must be above 0");
        }
        // The last byte must fit too: 2 bytes at register 255 need 257 and are refused for a size
        // of 256, while register 254 fits.
        if (live.reg + live.bytes > slave.size) {
            return r.Fail(Reader::Join(livePlace, "register"), "is beyond the slave's size");
        }
        slave.live.push_back(live);
    }
    return true;
}

bool ReadIgnored(Reader& r, const json& value, const std::string& place, SlaveConfig& slave) {
    if (!value.is_array()) {
        return r.Fail(place, "must be an array");
    }
    for (size_t i = 0; i < value.size(); ++i) {
        uint64_t reg = 0;
        // Registers run from 0 to size - 1, so a size of 256 allows 0 to 255.
        if (!r.Number(value[i], place + "[" + std::to_string(i) + "]", 0, slave.size - 1, reg)) {
            return false;
        }
        slave.ignoreWrites.push_back(static_cast<uint32_t>(reg));
    }
    return true;
}

// The order matters: "size" comes before "page", "data", "live" and "ignore_writes", whose bounds
// use slave.size. ReadFields follows this table, so the order of the keys in the file is of no
// account.
const std::vector<Field<SlaveConfig>>& SlaveFields() {
    static const std::vector<Field<SlaveConfig>> fields = {
        {"address", NumberInto(&SlaveConfig::address, 1, 127), "needs an \"address\""},
        {"size", NumberInto(&SlaveConfig::size, 1, kMaxSlaveSize)},
        {"page",
         [](Reader& r, const json& value, const std::string& place, SlaveConfig& slave) {
             // The bound depends on this slave, so the number reader is made anew for the call
             // instead of standing in the static table.
             return NumberInto(&SlaveConfig::page, 0, slave.size)(r, value, place, slave);
         }},
        {"data",
         [](Reader& r, const json& value, const std::string& place, SlaveConfig& slave) {
             return ReadData(r, value, place, slave.size, slave.data);
         }},
        {"read_only", BoolInto(&SlaveConfig::readOnly)},
        {"nack_reads", BoolInto(&SlaveConfig::nackReads)},
        {"write_cycle_ms", RealInto(&SlaveConfig::writeCycleMs, kMaxLatencyMs)},
        {"address_bytes", NumberInto(&SlaveConfig::addressBytes, 1, 2)},
        {"live", ReadLive},
        {"ignore_writes", ReadIgnored},
        {"reset_on_stop", BoolInto(&SlaveConfig::resetOnStop)},
    };
    return fields;
}

const std::vector<Field<FaultConfig>>& FaultFields() {
    static const std::vector<Field<FaultConfig>> fields = {
        {"silent", BoolInto(&FaultConfig::silent)},
        {"replies_before_silence", CountInto(&FaultConfig::repliesBeforeSilence)},
        {"writes_before_failure", CountInto(&FaultConfig::writesBeforeFailure)},
        {"empty_read_replies", BoolInto(&FaultConfig::emptyReadReplies)},
    };
    return fields;
}

bool ReadSerial(Reader& r, const json& value, const std::string& place, AdapterConfig& adapter) {
    if (!value.is_string()) {
        return r.Fail(place, "must be a text");
    }
    adapter.serial = value.get<std::string>();
    // Counted as the adapter holds it: in UTF-16 units.
    const std::u16string units = Utf8ToUtf16(adapter.serial);
    // A character beyond U+FFFF takes two units, so five of them make 10 and are too many.
    if (units.size() > kMaxSerialLength) {
        return r.Fail(place, "has more than 9 characters");
    }
    for (char16_t c : units) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return r.Fail(place, "may hold printable characters only");
        }
    }
    return true;
}

bool ReadSlaves(Reader& r, const json& value, const std::string& place, AdapterConfig& adapter) {
    if (!value.is_array()) {
        return r.Fail(place, "must be an array");
    }
    // One set per adapter, so the same address may be used on two adapters.
    std::set<uint8_t> addresses;
    for (size_t i = 0; i < value.size(); ++i) {
        const std::string slavePlace = place + "[" + std::to_string(i) + "]";
        SlaveConfig slave;
        if (!ReadFields(r, value[i], slavePlace, SlaveFields(), slave)) {
            return false;
        }
        // A size from the file is at most 65,536 and the test follows at once, so the sum cannot
        // overflow. The bound is reached with 1,024 slaves of that size, counted over the whole
        // bench.
        r.slaveMemory += slave.size;
        if (r.slaveMemory > kMaxSlaveMemory) {
            return r.Fail(Reader::Join(slavePlace, "size"),
                          "brings the memory of all slaves to more than 64 MiB");
        }
        const uint32_t blocks = slave.Blocks();
        if (blocks > 8) {
            return r.Fail(Reader::Join(slavePlace, "size"),
                          "is more than 2048 bytes with one address byte");
        }
        // With 4 blocks, address 0x50 is fine and covers 0x50 to 0x53, while 0x52 is refused, as
        // 82 % 4 is 2.
        if (slave.address % blocks != 0 || slave.address + blocks - 1 > 127) {
            return r.Fail(Reader::Join(slavePlace, "address"),
                          "must be a multiple of " + std::to_string(blocks) +
                              ": the part answers on " + std::to_string(blocks) +
                              " addresses from it");
        }
        for (uint32_t b = 0; b < blocks; ++b) {
            // Claims the address of each block, so a one-block slave at 0x52 clashes with a
            // four-block one at 0x50 even though the configured addresses differ.
            if (!addresses.insert(static_cast<uint8_t>(slave.address + b)).second) {
                return r.Fail(Reader::Join(slavePlace, "address"),
                              "is used by another slave of this adapter");
            }
        }
        adapter.slaves.push_back(std::move(slave));
    }
    return true;
}

const std::vector<Field<AdapterConfig>>& AdapterFields() {
    static const std::vector<Field<AdapterConfig>> fields = {
        {"product_id", NumberInto(&AdapterConfig::productId, 0, 0xFFFF), "needs a \"product_id\""},
        {"serial", ReadSerial},
        {"revision", NumberInto(&AdapterConfig::revision, 0, 0xFFFFFFFF)},
        {"latency_ms", RealInto(&AdapterConfig::latencyMs, kMaxLatencyMs)},
        {"reply_chunk", NumberInto(&AdapterConfig::replyChunk, 1, 62)},
        {"faults",
         [](Reader& r, const json& value, const std::string& place, AdapterConfig& adapter) {
             // The faults object goes through ReadFields with its own table, so unknown keys in it
             // are refused as well.
             return ReadFields(r, value, place, FaultFields(), adapter.faults);
         }},
        {"slaves", ReadSlaves},
    };
    return fields;
}

bool ReadAdapters(Reader& r, const json& value, const std::string& place, Bench& bench) {
    if (!value.is_array()) {
        return r.Fail(place, "must be an array");
    }
    if (value.size() > kMaxAdapters) {
        return r.Fail(place, "holds more than 64 adapters");
    }
    for (size_t i = 0; i < value.size(); ++i) {
        AdapterConfig adapter;
        if (!ReadFields(r, value[i], place + "[" + std::to_string(i) + "]", AdapterFields(),
                        adapter)) {
            return false;
        }
        bench.adapters.push_back(std::move(adapter));
    }
    return true;
}

bool ReadBench(Reader& r, const json& value, Bench& bench) {
    static const std::vector<Field<Bench>> fields = {
        {"time_scale", RealInto(&Bench::timeScale, kMaxTimeScale)},
        {"adapters", ReadAdapters},
    };
    // ReadFields would refuse this too, but with an empty place; here the message can say where.
    if (!value.is_object()) {
        return r.Fail("top level", "must be an object");
    }
    return ReadFields(r, value, "", fields, bench);
}

// The JSON parser recurses per level; refuse deep nesting before it runs.
bool NestingWithin(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        // Brackets inside strings do not count. After a backslash one character is skipped, so an
        // escaped quote does not end the string: in "a\"[" the bracket is still text.
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            // A surplus closing bracket brings depth below 0 here; the parser then refuses the
            // text.
            --depth;
        }
    }
    return true;
}

// Notes the first key given twice in one object, with its place; the parser
// itself would keep the last value without a word.
class DuplicateKeys {
public:
    std::optional<std::string> place;

    // Called by the parser as it reads. frames holds the open objects and arrays, outermost first;
    // returning true tells the parser to keep the value.
    bool operator()(int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                frames.push_back({event == json::parse_event_t::array_start, 0, {}, {}});
                break;
            case json::parse_event_t::key: {
                Frame& top = frames.back();
                top.key = parsed.get<std::string>();
                // In {"adapters":[{"serial":"A","serial":"B"}]} the second "serial" is not
                // inserted, and the place becomes "adapters[0].serial".
                if (!top.keys.insert(top.key).second && !place) {
                    place = Reader::Join(Place(), top.key);
                }
                break;
            }
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                frames.pop_back();
                // The closed container is itself an element of what encloses it, so the pop comes
                // first and the count goes to the outer frame.
                ElementDone();
                break;
            case json::parse_event_t::value:
                ElementDone();
                break;
        }
        return true;
    }

private:
    // An array uses index, the position of the element being read; an object uses key, the latest
    // one, and keys, those seen so far.
    struct Frame {
        bool array;
        size_t index;
        std::string key;
        std::set<std::string> keys;
    };

    void ElementDone() {
        if (!frames.empty() && frames.back().array) {
            ++frames.back().index;
        }
    }

    // The place of the innermost open object, as the bench reader names it.
    std::string Place() const {
        std::string out;
        // The innermost frame is left out: its key is added by the caller.
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            const Frame& f = frames[i];
            out = f.array ? out + "[" + std::to_string(f.index) + "]" : Reader::Join(out, f.key);
        }
        return out;
    }

    std::vector<Frame> frames;
};

std::string LineAndColumn(const std::string& text, size_t byte) {
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

BenchResult ParseBench(const std::string& text, const std::string& source) {
    const std::string prefix = "Bench file '" + ShownName(source) + "': ";
    if (!NestingWithin(text, kMaxNesting)) {
        return {{}, prefix + "nested more than 32 levels deep"};
    }
    json document;
    DuplicateKeys duplicates;
    try {
        // std::ref, because the parser would otherwise work on a copy and duplicates.place would
        // stay empty here.
        document = json::parse(text, std::ref(duplicates));
    } catch (const json::parse_error& e) {
        // parse_error derives from json::exception, so its handler has to stand first.
        return {{}, prefix + "not valid JSON at " + LineAndColumn(text, e.byte)};
    } catch (const json::exception&) {
        // The parser reports a number too large for any type this way.
        return {{}, prefix + "holds a number too large to read"};
    }
    if (duplicates.place) {
        const std::string where = duplicates.place->empty() ? "top level" : *duplicates.place;
        return {{}, prefix + where + ": is given twice"};
    }
    Reader reader;
    Bench bench;
    if (!ReadBench(reader, document, bench)) {
        return {{}, prefix + reader.problem->place + ": " + reader.problem->what};
    }
    return {std::move(bench), {}};
}

BenchResult LoadBenchFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {{}, "Bench file '" + ShownName(path) + "': cannot be opened"};
    }
    std::string text;
    char chunk[65536];
    // The last, short read sets the fail bit, so gcount() is asked as well or the tail would be
    // lost. A file of 65,537 bytes gives 65,536, then 1, then 0, which ends the loop.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(file.gcount()));
        // Tested per chunk, so text grows at most one chunk beyond the limit.
        if (text.size() > kMaxBenchFileBytes) {
            return {{}, "Bench file '" + ShownName(path) + "': larger than 64 MiB"};
        }
    }
    // The loop ends with the fail bit set at the end of the file too; bad() singles out a real
    // read error.
    if (file.bad()) {
        return {{}, "Bench file '" + ShownName(path) + "': cannot be read"};
    }
    return ParseBench(text, path);
}

// Built directly, without the checks of ParseBench, so a change here has to keep the bounds
// itself, such as no address used twice on one adapter.
Bench DefaultBench() {
    Bench bench;
    bench.timeScale = 1.0;

    AdapterConfig m;
    m.productId = 0x1504;
    m.serial = "SIM00001";
    m.revision = 0x1021;
    m.latencyMs = 1;
    // The values go to SlaveConfig's members by position, so the order of its members matters
    // here; those left out keep their defaults.
    m.slaves.push_back({0x50, 256, 8, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}});
    m.slaves.push_back({0x48, 2, 0, {0x19, 0x80}, true, false});  // temperature 25.5 degC
    m.slaves.push_back({0x68, 64, 0, {0x00, 0x30, 0x09, 0x04, 0x17, 0x12, 0x26}});  // RTC
    bench.adapters.push_back(m);

    AdapterConfig h;
    h.productId = 0x1506;
    h.serial = "SIM00002";
    h.revision = 0x2010;
    h.latencyMs = 1;
    h.slaves.push_back({0x20, 1, 0, {0xFF}});            // I/O expander
    h.slaves.push_back({0x57, 32768, 64, {}});           // 32 KiB EEPROM
    h.slaves.push_back({0x68, 16, 0, {}, false, true});  // refuses reads
    bench.adapters.push_back(h);
    return bench;
}

}  // namespace sim
