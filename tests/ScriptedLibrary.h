#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceLibrary.h"

// A device library whose answers a test scripts and whose calls it records.
// One is active at a time; it registers itself while it lives.
class ScriptedLibrary {
public:
    struct Call {
        std::string op;  // "write", "read", "open_all", ...
        QvxHandle handle = nullptr;
        uint32_t pipe = 0;
        uint32_t length = 0;
        std::vector<uint8_t> bytes = {};  // the report written
    };
    struct Reply {
        std::vector<uint8_t> bytes;  // padded with zeros to the asked length
        int32_t result = -1;         // -1: the asked length
    };
    struct Adapter {
        uint32_t productId = 0x1504;
        std::vector<uint16_t> serial;
        uint32_t revision = 0;
    };

    ScriptedLibrary();
    ~ScriptedLibrary();
    ScriptedLibrary(const ScriptedLibrary&) = delete;
    ScriptedLibrary& operator=(const ScriptedLibrary&) = delete;

    const QvxFunctions& Functions() const;
    QvxHandle Handle(size_t index) const;  // handle of adapters[index]

    std::vector<Adapter> adapters = {Adapter{}};
    bool openFails = false;                 // qvx_open_all gives null
    bool countZero = false;                 // qvx_device_count gives 0
    std::optional<uint32_t> reportedCount;  // what qvx_device_count says instead
    std::vector<uint32_t> nullAt;           // positions where qvx_device_at gives null
    int serialOverrun = 0;                  // units written past the terminator
    int failWriteAt = -1;                   // that write call (from 0) comes up short
    bool answerProbes = false;              // replies to probes come from probeAnswers
    std::vector<uint8_t> probeAnswers = std::vector<uint8_t>(128, 0);  // byte 1 per 7-bit address
    std::deque<Reply> replies;  // for reads; none left: the read times out
    // Each report written (other than probes) queues the next entry's replies,
    // as an adapter answers only once it has the report.
    std::deque<std::vector<Reply>> answers;

    std::vector<Call> calls;
    std::vector<Call> Calls(const std::string& op) const;
    std::vector<std::string> Ops() const;

    static ScriptedLibrary* active;
};
