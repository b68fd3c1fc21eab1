// Memory commands on simulated parts, in process, where the moment of a cancel
// or the timing of a reply can be chosen exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>

#include "RecordingMessages.h"
#include "bus/MemoryBusForm.h"
#include "bus/MemoryCommands.h"
#include "device/I2CAdapter.h"
#include "launch/LibraryChoice.h"
#include "sim/SimFirmware.h"
#include "sim/SimLibrary.h"

namespace {

MemoryLayout Part(const char* name) {
    return *ParseMemoryLayout(name);
}

MemoryImage RandomImage(uint32_t size, unsigned seed) {
    std::mt19937 random(seed);
    MemoryImage image{std::vector<uint8_t>(size), std::vector<bool>(size, true)};
    for (uint8_t& byte : image.bytes) {
        byte = static_cast<uint8_t>(random() & 0xFF);
    }
    return image;
}

class MemoryCommandsTest : public ::testing::Test {
protected:
    // One adapter with the parts the bench text names.
    void Bench(const std::string& slaves, double timeScale = 0.01, int latencyMs = 0) {
        const sim::BenchResult bench = sim::ParseBench(
            R"({"time_scale": )" + std::to_string(timeScale) +
                R"(, "adapters": [{"product_id": "0x1506", "serial": "M", "latency_ms": )" +
                std::to_string(latencyMs) + R"(, "slaves": [)" + slaves + "]}]}",
            "bench");
        ASSERT_TRUE(bench.Ok()) << bench.error;
        sim::Install(bench.bench);
        const QvxHandle h = lib.openAll();
        ASSERT_NE(h, nullptr);
        lib.setTimeout(h, kReadTimeoutMs);
        I2CAdapter::EnableI2C(lib, h, SpeedCodeAt(2));
        adapter.handle = h;
        adapter.cancel = &cancel;
    }
    const std::vector<uint8_t>& Memory(uint8_t address7) {
        return sim::AdapterAt(0)->FindSlave(address7)->Memory();
    }

    const QvxFunctions& lib = SimulatedFunctions();
    I2CAdapter adapter{SimulatedFunctions()};
    MemoryBusForm form;
    RecordingMessages messages;
    MemoryCommands memory{adapter, form, form, messages};
    std::atomic<bool> cancel{false};
};

// A 64-byte page of a 24C256 is one transfer of two reports; a cancel asked
// between them lets the page finish, then stops.
TEST_F(MemoryCommandsTest, ACancelNeverTearsAPage) {
    Bench(R"({"address": "0x50", "size": 32768, "page": 64, "write_cycle_ms": 2})");
    const MemoryLayout layout = Part("24C256");
    const MemoryImage image = RandomImage(32768, 5);
    // Between the reports of a two-report transfer: page 0's write, its check
    // read, then pages 1, 2, 3: the cancel comes inside page 3.
    int between = 0;
    adapter.progress = [&](int32_t step, int32_t steps) {
        if (step == 2 && steps == 2 && ++between == 5) {
            cancel = true;
        }
    };
    const MemoryOutcome outcome = memory.Write(layout, 0xA0, image);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.pagesWritten, 4u);
    // Pages counted one way: four written, cancelled after the fourth.
    EXPECT_NE(outcome.summary.find("Memory: 4 of 512 pages written, "), std::string::npos)
        << outcome.summary;
    EXPECT_NE(
        outcome.summary.find("; cancelled after page 4; 0x0000\u20130x00FF hold the new image."),
        std::string::npos)
        << outcome.summary;
    const std::vector<uint8_t>& held = Memory(0x50);
    EXPECT_TRUE(std::equal(held.begin(), held.begin() + 256, image.bytes.begin()));
    EXPECT_TRUE(std::all_of(held.begin() + 256, held.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(messages.shown.empty());
}

// A part that keeps nothing is found at its first page, not after all of them.
TEST_F(MemoryCommandsTest, AWriteProtectedPartStopsAtItsFirstPage) {
    Bench(R"({"address": "0x50", "size": 256, "page": 8, "read_only": true})");
    const MemoryLayout layout = Part("24C02");
    const MemoryOutcome outcome = memory.Write(layout, 0xA0, RandomImage(256, 6));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.pagesWritten, 1u);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Page 0 was not kept: is the memory write-protected?");
}

// A write cycle started by a plain write is waited out before a memory command
// reads; a memory that never answers says so.
TEST_F(MemoryCommandsTest, ARunningWriteCycleIsWaitedOut) {
    Bench(R"({"address": "0x50", "size": 256, "page": 8, "write_cycle_ms": 30})", 1.0);
    adapter.slaveAddress = 0xA0;
    ASSERT_EQ(adapter.ParseHexBytes("01 a5 ff", " "), 4);
    adapter.byteCount = 4;
    ASSERT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    MemoryImage image{std::vector<uint8_t>(256, 0xFF), std::vector<bool>(256, false)};
    image.bytes[1] = 0xA5;
    image.named[1] = true;
    const MemoryLayout layout = Part("24C02");
    MemoryOutcome outcome = memory.Verify(layout, 0xA0, image);
    EXPECT_TRUE(outcome.ok) << outcome.summary;
    EXPECT_TRUE(messages.shown.empty());

    outcome = memory.Verify(layout, 0xA4, image);
    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "The memory did not answer at 0xA4 (busy, or no memory there).");
}

// Replies that come late (a busy machine, a stopped process) do not end the
// write-cycle wait: only a probe sent after the limit counts. Here the part
// programs for 130 ms and each reply takes 60 ms, so the probe that finds it
// ready is answered 180 ms after the write.
TEST_F(MemoryCommandsTest, LateRepliesDoNotAbortTheWrite) {
    Bench(R"({"address": "0x50", "size": 256, "page": 8, "write_cycle_ms": 130})", 1.0, 60);
    const MemoryLayout layout = Part("24C02");
    MemoryImage image{std::vector<uint8_t>(256, 0xFF), std::vector<bool>(256, false)};
    for (uint32_t i = 0; i < 8; ++i) {
        image.bytes[i] = static_cast<uint8_t>(i);
        image.named[i] = true;
    }
    const MemoryOutcome outcome = memory.Write(layout, 0xA0, image);
    EXPECT_TRUE(outcome.ok) << outcome.summary;
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    EXPECT_EQ(outcome.pagesWritten, 1u);
}

TEST_F(MemoryCommandsTest, FillAndBlank) {
    Bench(R"({"address": "0x50", "size": 256, "page": 8, "data": "00 01 02"})");
    const MemoryLayout layout = Part("24C02");
    MemoryOutcome outcome = memory.Blank(layout, 0xA0);
    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "The memory is not blank: 3 bytes are not 0xFF, at 0x0000, 0x0001 and 0x0002.");
    outcome = memory.Fill(layout, 0xA0, 0xFF);
    EXPECT_TRUE(outcome.ok) << outcome.summary;
    EXPECT_EQ(outcome.pagesWritten, 1u);
    outcome = memory.Blank(layout, 0xA0);
    EXPECT_TRUE(outcome.ok) << outcome.summary;
    EXPECT_EQ(outcome.summary.rfind("Memory: 256 bytes checked, all 0xFF (blank), CRC-32 ", 0), 0u)
        << outcome.summary;
}

}  // namespace
