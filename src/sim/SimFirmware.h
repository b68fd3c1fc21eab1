#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "device/qvxlink.h"
#include "sim/SimBench.h"

namespace sim {

using Clock = std::chrono::steady_clock;

// One slave on a simulated bus: a memory with an address pointer.
class Slave {
public:
    // `timeScale` as the bench's: live registers change on its clock.
    explicit Slave(const SlaveConfig& config, double timeScale = 1.0);

    uint8_t Address() const { return config.address; }
    bool NacksReads() const { return config.nackReads; }
    int AddressBytes() const { return static_cast<int>(config.AddressBytes()); }
    // Whether it answers on this 7-bit address (one of its blocks).
    bool AnswersOn(uint8_t address7) const {
        return address7 >= config.address && address7 < config.address + config.Blocks();
    }
    // The block a slave address selects, as the pointer's upper bits.
    uint32_t Blocks() const { return config.Blocks(); }
    uint32_t BlockSize() const { return config.BlockSize(); }
    uint32_t BlockBase(uint8_t address7) const {
        return (address7 - config.address) * config.BlockSize();
    }
    // In its write cycle: acknowledges nothing.
    bool Busy(Clock::time_point now) const { return now < busyUntil; }
    void StartWriteCycle(Clock::time_point until) { busyUntil = until; }
    double WriteCycleMs() const { return config.writeCycleMs; }

    void SetPointer(uint32_t value) { pointer = value % config.size; }
    // The transfer that reached it has ended with a STOP.
    void Stop() {
        if (config.resetOnStop) {
            pointer = 0;
        }
    }
    uint32_t Pointer() const { return pointer; }
    void Store(uint8_t byte);
    uint8_t Fetch();
    const std::vector<uint8_t>& Memory() const { return memory; }

private:
    // The byte a live register holds now at `address`, if one is there.
    std::optional<uint8_t> LiveByte(uint32_t address);

    SlaveConfig config;
    std::vector<uint8_t> memory;
    uint32_t pointer = 0;
    double timeScale;
    Clock::time_point born = Clock::now();
    uint64_t noise = 0x9E3779B97F4A7C15u;
    Clock::time_point busyUntil{};
};

// The firmware of one simulated adapter, driven report by report. The sizes and
// codes here are the adapter's own; they are written from the adapter's side of
// the wire, not shared with the host code.
class Adapter {
public:
    static constexpr int kMaxReport = 64;
    using Report = std::array<uint8_t, kMaxReport>;

    Adapter(const AdapterConfig& config, double timeScale);

    const AdapterConfig& Config() const { return config; }
    bool IsOpen() const { return open; }
    void Open() { open = true; }
    void Close();
    void SetTimeout(uint32_t milliseconds) { timeoutMs = milliseconds; }

    // `noStop`: a write transfer this report ends sends no STOP; the read
    // request that follows continues it after a repeated start.
    uint32_t Write(uint32_t pipe, const uint8_t* report, uint32_t length, bool noStop = false);
    uint32_t Read(uint32_t pipe, uint8_t* buffer, uint32_t length);
    // Messages as one combined transfer, as the device library's optional
    // operation takes them.
    uint32_t Transfer(QvxMessage* messages, uint32_t count, QvxTransferStatus* status);

    bool I2COn() const { return i2cOn; }
    uint8_t Speed() const { return speed; }
    const Slave* FindSlave(uint8_t address7) const;

private:
    struct Reply {
        Clock::time_point readyAt;
        Report bytes;
    };

    uint32_t ReportLength() const;
    uint32_t Pipe() const;
    Slave* FindSlave(uint8_t address7);
    // The slave on that address, unless it is in its write cycle.
    Slave* Answering(uint8_t address7);
    Clock::duration Scaled(double milliseconds) const;

    void Control(const uint8_t* report);
    void WriteReport(const uint8_t* report, bool noStop);
    void ReadRequest(const uint8_t* report);
    void Queue(uint8_t b0, uint8_t b1, const uint8_t* data = nullptr, uint32_t count = 0);

    AdapterConfig config;
    double timeScale;
    std::vector<Slave> slaves;
    bool open = false;
    bool i2cOn = false;
    uint8_t speed = 0;
    uint32_t timeoutMs = 1000;
    std::deque<Reply> pending;

    // The write transfer in progress.
    bool inWrite = false;
    Slave* writeTarget = nullptr;
    uint32_t writeBlock = 0;  // the pointer's upper bits, from the slave address
    int pointerBytesLeft = 0;
    uint32_t pointerValue = 0;
    bool storedInWrite = false;
    // A write transfer ended without a STOP: the slave it reached, until the
    // next report.
    Slave* restartOn = nullptr;
    // A held write that was not acknowledged: the transfer ended there, and
    // the read request that was to continue it is refused without traffic.
    bool heldRefused = false;

    // Faults, counted since I2C was last switched on.
    uint64_t repliesDelivered = 0;
    uint64_t writesAccepted = 0;
    bool emptyStream = false;
};

}  // namespace sim
