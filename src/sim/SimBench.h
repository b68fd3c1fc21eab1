#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// A register whose value changes while the bench runs.
struct LiveRegister {
    enum class Kind { Counter, Wave, Noise };
    uint32_t reg = 0;
    Kind kind = Kind::Counter;
    uint32_t bytes = 1;     // 1, or 2 with the high byte first
    double low = 0;         // the range of the values
    double high = 255;
    double periodMs = 1000;  // a counter's step, a wave's period
    bool bcd = false;        // each byte as two decimal digits (a clock's seconds)
};

struct SlaveConfig {
    uint8_t address = 0;  // 7-bit
    uint32_t size = 256;
    uint32_t page = 0;  // 0: no paging
    std::vector<uint8_t> data{};
    bool readOnly = false;
    bool nackReads = false;
    // After a write transfer that stored bytes, the slave acknowledges
    // nothing for this long (scaled like every wait).
    double writeCycleMs = 0;
    // 0: 1 up to 256 bytes, else 2. One with more than 256 bytes takes the
    // address's upper bits from the low bits of its slave address, and so
    // answers on 2, 4 or 8 addresses from `address` (blocks).
    uint32_t addressBytes = 0;
    // A register device's ways: what changes on its own, what ignores writes,
    // and whether a STOP resets its register pointer to 0 (so a register read
    // needs a repeated start).
    std::vector<LiveRegister> live{};
    std::vector<uint32_t> ignoreWrites{};
    bool resetOnStop = false;

    uint32_t AddressBytes() const { return addressBytes != 0 ? addressBytes : size > 256 ? 2 : 1; }
    // What the address bytes reach; above it, the slave address's low bits
    // take the upper bits (a 24C16 with one byte, a 24M02 with two).
    uint32_t BlockSize() const { return AddressBytes() == 1 ? 256u : 65536u; }
    // How many consecutive slave addresses it answers on.
    uint32_t Blocks() const {
        uint32_t blocks = 1;
        while (blocks * BlockSize() < size) {
            blocks *= 2;
        }
        return blocks;
    }
};

struct FaultConfig {
    bool silent = false;
    std::optional<uint32_t> repliesBeforeSilence;
    std::optional<uint32_t> writesBeforeFailure;
    bool emptyReadReplies = false;
};

struct AdapterConfig {
    uint32_t productId = 0;
    std::string serial;
    uint32_t revision = 0;
    double latencyMs = 0;
    uint32_t replyChunk = 62;
    FaultConfig faults{};
    std::vector<SlaveConfig> slaves{};
};

struct Bench {
    double timeScale = 1.0;
    std::vector<AdapterConfig> adapters;
};

struct BenchResult {
    Bench bench;
    std::string error;  // empty when the bench was read
    bool Ok() const { return error.empty(); }
};

// Reads a bench from JSON text; `source` names it in error messages.
BenchResult ParseBench(const std::string& text, const std::string& source);
BenchResult LoadBenchFile(const std::string& path);

// Two adapters, a Quorvex-M and a Quorvex-H, with a few everyday slaves.
Bench DefaultBench();

}  // namespace sim
