#include "sim/SimBench.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace sim {

namespace {

using nlohmann::json;

constexpr size_t kMaxBenchFileBytes = 64u << 20;
constexpr int kMaxNesting = 32;
constexpr size_t kMaxAdapters = 64;
constexpr size_t kMaxSerialLength = 9;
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

class Reader {
public:
    std::optional<Problem> problem;
    uint64_t slaveMemory = 0;

    bool Fail(const std::string& place, const std::string& what) {
        if (!problem) {
            problem = Problem{place, what};
        }
        return false;
    }

    bool Object(const json& value, const std::string& place, std::set<std::string> known) {
        if (!value.is_object()) {
            return Fail(place, "must be an object");
        }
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
        if (value.is_number_unsigned()) {
            number = value.get<uint64_t>();
        } else if (value.is_number_integer()) {
            if (value.get<int64_t>() < 0) {
                return Fail(place, "must not be negative");
            }
            number = static_cast<uint64_t>(value.get<int64_t>());
        } else if (value.is_number_float()) {
            const double d = value.get<double>();
            if (!std::isfinite(d) || d != std::floor(d)) {
                return Fail(place, "must be a whole number");
            }
            if (d < 0) {
                return Fail(place, "must not be negative");
            }
            tooLarge = d > static_cast<double>(high);
            number = tooLarge ? 0 : static_cast<uint64_t>(d);
        } else if (value.is_string()) {
            const std::string text = value.get<std::string>();
            if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
                return Fail(place, "must be a number or a \"0x...\" hex string");
            }
            for (size_t i = 2; i < text.size(); ++i) {
                const int digit = HexDigit(text[i]);
                if (digit < 0) {
                    return Fail(place, "\"" + text + "\" is not a hex number");
                }
                tooLarge = tooLarge || number > (high - static_cast<uint64_t>(digit)) / 16;
                if (!tooLarge) {
                    number = number * 16 + static_cast<uint64_t>(digit);
                }
            }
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

    static std::string Join(const std::string& place, const std::string& key) {
        return place.empty() ? key : place + "." + key;
    }

    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }
};

bool ReadData(Reader& r, const json& value, const std::string& place, uint32_t size,
              std::vector<uint8_t>& out) {
    if (!value.is_string()) {
        return r.Fail(place, "must be a text of hex bytes such as \"00 01 02\"");
    }
    const std::string text = value.get<std::string>();
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (word.size() > 2 || Reader::HexDigit(word[0]) < 0 ||
            (word.size() == 2 && Reader::HexDigit(word[1]) < 0)) {
            return r.Fail(place, "\"" + word + "\" is not a hex byte");
        }
        if (out.size() == size) {
            return r.Fail(place, "holds more bytes than the slave's size");
        }
        int byte = Reader::HexDigit(word[0]);
        if (word.size() == 2) {
            byte = byte * 16 + Reader::HexDigit(word[1]);
        }
        out.push_back(static_cast<uint8_t>(byte));
    }
    return true;
}

bool ReadSlave(Reader& r, const json& value, const std::string& place, SlaveConfig& slave) {
    if (!r.Object(value, place, {"address", "size", "page", "data", "read_only", "nack_reads"})) {
        return false;
    }
    uint64_t number = 0;
    if (!value.contains("address")) {
        return r.Fail(place, "needs an \"address\"");
    }
    if (!r.Number(value["address"], Reader::Join(place, "address"), 1, 127, number)) {
        return false;
    }
    slave.address = static_cast<uint8_t>(number);
    if (value.contains("size")) {
        if (!r.Number(value["size"], Reader::Join(place, "size"), 1, kMaxSlaveSize, number)) {
            return false;
        }
        slave.size = static_cast<uint32_t>(number);
    }
    if (value.contains("page")) {
        if (!r.Number(value["page"], Reader::Join(place, "page"), 0, slave.size, number)) {
            return false;
        }
        slave.page = static_cast<uint32_t>(number);
    }
    if (value.contains("data") &&
        !ReadData(r, value["data"], Reader::Join(place, "data"), slave.size, slave.data)) {
        return false;
    }
    if (value.contains("read_only") &&
        !r.Bool(value["read_only"], Reader::Join(place, "read_only"), slave.readOnly)) {
        return false;
    }
    if (value.contains("nack_reads") &&
        !r.Bool(value["nack_reads"], Reader::Join(place, "nack_reads"), slave.nackReads)) {
        return false;
    }
    return true;
}

bool ReadCount(Reader& r, const json& value, const std::string& place,
               std::optional<uint32_t>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    uint64_t number = 0;
    if (!r.Number(value, place, 0, std::numeric_limits<uint32_t>::max(), number)) {
        return false;
    }
    out = static_cast<uint32_t>(number);
    return true;
}

bool ReadFaults(Reader& r, const json& value, const std::string& place, FaultConfig& faults) {
    if (!r.Object(
            value, place,
            {"silent", "replies_before_silence", "writes_before_failure", "empty_read_replies"})) {
        return false;
    }
    if (value.contains("silent") &&
        !r.Bool(value["silent"], Reader::Join(place, "silent"), faults.silent)) {
        return false;
    }
    if (value.contains("replies_before_silence") &&
        !ReadCount(r, value["replies_before_silence"],
                   Reader::Join(place, "replies_before_silence"), faults.repliesBeforeSilence)) {
        return false;
    }
    if (value.contains("writes_before_failure") &&
        !ReadCount(r, value["writes_before_failure"], Reader::Join(place, "writes_before_failure"),
                   faults.writesBeforeFailure)) {
        return false;
    }
    if (value.contains("empty_read_replies") &&
        !r.Bool(value["empty_read_replies"], Reader::Join(place, "empty_read_replies"),
                faults.emptyReadReplies)) {
        return false;
    }
    return true;
}

bool ReadAdapter(Reader& r, const json& value, const std::string& place, AdapterConfig& adapter) {
    if (!r.Object(value, place,
                  {"product_id", "serial", "revision", "latency_ms", "reply_chunk", "faults",
                   "slaves"})) {
        return false;
    }
    uint64_t number = 0;
    if (!value.contains("product_id")) {
        return r.Fail(place, "needs a \"product_id\"");
    }
    if (!r.Number(value["product_id"], Reader::Join(place, "product_id"), 0, 0xFFFF, number)) {
        return false;
    }
    adapter.productId = static_cast<uint32_t>(number);
    if (value.contains("serial")) {
        const json& serial = value["serial"];
        const std::string serialPlace = Reader::Join(place, "serial");
        if (!serial.is_string()) {
            return r.Fail(serialPlace, "must be a text");
        }
        adapter.serial = serial.get<std::string>();
        if (adapter.serial.size() > kMaxSerialLength) {
            return r.Fail(serialPlace, "has more than 9 characters");
        }
        for (char c : adapter.serial) {
            if (c < 0x20 || c > 0x7E) {
                return r.Fail(serialPlace, "may hold printable ASCII characters only");
            }
        }
    }
    if (value.contains("revision")) {
        if (!r.Number(value["revision"], Reader::Join(place, "revision"), 0, 0xFFFFFFFF, number)) {
            return false;
        }
        adapter.revision = static_cast<uint32_t>(number);
    }
    if (value.contains("latency_ms") &&
        !r.Real(value["latency_ms"], Reader::Join(place, "latency_ms"), kMaxLatencyMs,
                adapter.latencyMs)) {
        return false;
    }
    if (value.contains("reply_chunk")) {
        if (!r.Number(value["reply_chunk"], Reader::Join(place, "reply_chunk"), 1, 62, number)) {
            return false;
        }
        adapter.replyChunk = static_cast<uint32_t>(number);
    }
    if (value.contains("faults") &&
        !ReadFaults(r, value["faults"], Reader::Join(place, "faults"), adapter.faults)) {
        return false;
    }
    if (value.contains("slaves")) {
        const json& slaves = value["slaves"];
        const std::string slavesPlace = Reader::Join(place, "slaves");
        if (!slaves.is_array()) {
            return r.Fail(slavesPlace, "must be an array");
        }
        std::set<uint8_t> addresses;
        for (size_t i = 0; i < slaves.size(); ++i) {
            const std::string slavePlace = slavesPlace + "[" + std::to_string(i) + "]";
            SlaveConfig slave;
            if (!ReadSlave(r, slaves[i], slavePlace, slave)) {
                return false;
            }
            r.slaveMemory += slave.size;
            if (r.slaveMemory > kMaxSlaveMemory) {
                return r.Fail(Reader::Join(slavePlace, "size"),
                              "brings the memory of all slaves to more than 64 MiB");
            }
            if (!addresses.insert(slave.address).second) {
                return r.Fail(Reader::Join(slavePlace, "address"),
                              "is used by another slave of this adapter");
            }
            adapter.slaves.push_back(std::move(slave));
        }
    }
    return true;
}

bool ReadBench(Reader& r, const json& value, Bench& bench) {
    if (!r.Object(value, "", {"time_scale", "adapters"})) {
        if (!value.is_object()) {
            r.problem->place = "top level";
        }
        return false;
    }
    if (value.contains("time_scale") &&
        !r.Real(value["time_scale"], "time_scale", kMaxTimeScale, bench.timeScale)) {
        return false;
    }
    if (!value.contains("adapters")) {
        return true;
    }
    const json& adapters = value["adapters"];
    if (!adapters.is_array()) {
        return r.Fail("adapters", "must be an array");
    }
    if (adapters.size() > kMaxAdapters) {
        return r.Fail("adapters", "holds more than 64 adapters");
    }
    for (size_t i = 0; i < adapters.size(); ++i) {
        AdapterConfig adapter;
        if (!ReadAdapter(r, adapters[i], "adapters[" + std::to_string(i) + "]", adapter)) {
            return false;
        }
        bench.adapters.push_back(std::move(adapter));
    }
    return true;
}

// The JSON parser recurses per level; refuse deep nesting before it runs.
bool NestingWithin(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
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

    bool operator()(int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                frames.push_back({event == json::parse_event_t::array_start, 0, {}, {}});
                break;
            case json::parse_event_t::key: {
                Frame& top = frames.back();
                top.key = parsed.get<std::string>();
                if (!top.keys.insert(top.key).second && !place) {
                    place = Reader::Join(Place(), top.key);
                }
                break;
            }
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                frames.pop_back();
                ElementDone();
                break;
            case json::parse_event_t::value:
                ElementDone();
                break;
        }
        return true;
    }

private:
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
    const std::string prefix = "Bench file '" + source + "': ";
    if (!NestingWithin(text, kMaxNesting)) {
        return {{}, prefix + "nested more than 32 levels deep"};
    }
    json document;
    DuplicateKeys duplicates;
    try {
        document = json::parse(text, std::ref(duplicates));
    } catch (const json::parse_error& e) {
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
        return {{}, "Bench file '" + path + "': cannot be opened"};
    }
    std::string text;
    char chunk[65536];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(file.gcount()));
        if (text.size() > kMaxBenchFileBytes) {
            return {{}, "Bench file '" + path + "': larger than 64 MiB"};
        }
    }
    if (file.bad()) {
        return {{}, "Bench file '" + path + "': cannot be read"};
    }
    return ParseBench(text, path);
}

Bench DefaultBench() {
    Bench bench;
    bench.timeScale = 1.0;

    AdapterConfig m;
    m.productId = 0x1504;
    m.serial = "SIM00001";
    m.revision = 0x1021;
    m.latencyMs = 1;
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
