// Any bytes as a bench file: a bench or a clear error, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/SimBench.h"

// Hands the raw input to sim::ParseBench as text named fuzz.json, then either checks how the error
// message begins or walks the accepted adapters and their slaves for values out of range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const sim::BenchResult result = sim::ParseBench(text, "fuzz.json");
    if (!result.Ok()) {
        if (result.error.rfind("Bench file 'fuzz.json': ", 0) != 0) {
            std::abort();
        }
        return 0;
    }
    for (const sim::AdapterConfig& adapter : result.bench.adapters) {
        if (adapter.serial.size() > 9 || adapter.replyChunk < 1 || adapter.replyChunk > 62) {
            std::abort();
        }
        for (const sim::SlaveConfig& slave : adapter.slaves) {
            // Data may be shorter than the slave's size, and a page of 0 passes.
            if (slave.address < 1 || slave.address > 127 || slave.size < 1 || slave.size > 65536 ||
                slave.data.size() > slave.size || slave.page > slave.size) {
                std::abort();
            }
        }
    }
    return 0;
}
