// The simulated adapters on their own, driven with raw reports written here by
// hand: every later test stands on this model, so it is checked against the
// wire format directly rather than through the host's report builder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimBench.h"
#include "sim/SimFirmware.h"
#include "sim/SimLibrary.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Splices the given JSON members into a bench with one adapter. A time scale of 0.001 makes a
// bench second last a real millisecond, so waits for time-outs stay short. The product id goes in
// quotes, so it needs its 0x prefix to be read as a number.
sim::Bench OneAdapter(const std::string& slavesAndFaults, const std::string& product = "0x1504") {
    const std::string text = R"({"time_scale": 0.001, "adapters": [{"product_id": ")" + product +
                             R"(", "serial": "T1", "revision": 291, )" + slavesAndFaults + "}]}";
    sim::BenchResult result = sim::ParseBench(text, "test");
    EXPECT_TRUE(result.Ok()) << result.error;
    return result.bench;
}

// Holds one open adapter and the report size and pipe its I2C traffic uses. Tests call Start
// first, then pair each Send with as many Next calls as replies are due, since unread replies stay
// queued and would be taken for the answer to a later report.
class Firmware : public ::testing::Test {
protected:
    // May be called again within a test: it installs a fresh bench and replaces the handle. The
    // defaults suit the 0x1504 adapter; the small one needs 8 and 1.
    void Start(const sim::Bench& bench, uint32_t size = 64, uint32_t pipe = 2) {
        sim::Install(bench);
        h = sim::Functions().openAll();
        ASSERT_NE(h, nullptr);
        reportSize = size;
        i2cPipe = pipe;
        // Switches I2C on at speed 0. Without this the adapter accepts reports but answers none.
        Control({0x01, 0x01, 0x00});
    }
    // Control reports go out as 64 bytes on pipe 2 even when the I2C reports are 8 bytes on pipe
    // 1.
    uint32_t Control(Bytes bytes) {
        bytes.resize(64);
        return sim::Functions().write(h, 2, bytes.data(), 64);
    }
    // Pads the report with zeros to the adapter's size, so tests spell out only the bytes that
    // matter. The result is the number of bytes taken, 0 on failure.
    uint32_t Send(Bytes bytes) {
        bytes.resize(reportSize);
        return sim::Functions().write(h, i2cPipe, bytes.data(), reportSize);
    }
    // The next reply, or an empty vector when none came in time.
    Bytes Next() {
        Bytes buffer(reportSize);
        // Anything but a full report counts as no reply, so a time-out and a refused read look the
        // same here.
        if (sim::Functions().read(h, i2cPipe, buffer.data(), reportSize) != reportSize) {
            return {};
        }
        return buffer;
    }
    // Takes the 7-bit address, while reports carry it shifted left by one: 0x50 here is 0xA0 or
    // 0xA1 on the wire. It goes through h, so the adapter must still be open.
    const sim::Slave* SlaveAt(uint8_t address7) { return sim::AdapterOf(h)->FindSlave(address7); }

    QvxHandle h = nullptr;
    uint32_t reportSize = 64;
    uint32_t i2cPipe = 2;
};

// The three data bytes fill offsets 0 to 2; the rest of the 256 bytes start as 0xFF, which the
// tests use to show that a byte was not written.
const char* kEeprom =
    R"("slaves": [{"address": "0x50", "size": 256, "page": 8, "data": "10 11 12"}])";

TEST_F(Firmware, WriteSetsPointerThenStoresAndAcks) {
    Start(OneAdapter(kEeprom));
    // Byte 1 joins flags and a count: 0xC4 is start (0x80), stop (0x40) and 4 bytes, namely
    // address, pointer 3 and two data bytes.
    ASSERT_EQ(Send({0x02, 0xC4, 0xA0, 0x03, 0xAA, 0xBB}), 64u);
    const Bytes reply = Next();
    ASSERT_EQ(reply.size(), 64u);
    EXPECT_EQ(reply[0], 0x02);
    EXPECT_EQ(reply[1], 0x00);
    const Bytes& memory = SlaveAt(0x50)->Memory();
    EXPECT_EQ(memory[0], 0x10);
    EXPECT_EQ(memory[3], 0xAA);
    EXPECT_EQ(memory[4], 0xBB);
    // Still the fill value, so nothing was stored beyond the two data bytes.
    EXPECT_EQ(memory[5], 0xFF);
}

// Three bytes from offset 6 in a page of 8 land at 6, 7 and 0.
TEST_F(Firmware, WritesWrapWithinTheirPage) {
    Start(OneAdapter(kEeprom));
    Send({0x02, 0xC5, 0xA0, 0x06, 1, 2, 3});
    Next();
    const Bytes& memory = SlaveAt(0x50)->Memory();
    EXPECT_EQ(memory[6], 1);
    EXPECT_EQ(memory[7], 2);
    EXPECT_EQ(memory[0], 3);  // wrapped to the start of page 0, not on to 8
    EXPECT_EQ(memory[8], 0xFF);
}

// A 4096-byte slave takes two pointer bytes, high byte first. The write stays open between reports
// until one carries the stop flag, so the second report holds data only, without address or
// pointer, and each report gets its own acknowledgement.
TEST_F(Firmware, WriteAcrossReportsAndTwoAddressBytes) {
    Start(OneAdapter(R"("slaves": [{"address": 87, "size": 4096}])"));
    Send({0x02, 0x83, 0xAE, 0x01, 0x02});  // start, pointer 0x0102
    Send({0x02, 0x42, 0x55, 0x66});        // continuation and stop
    EXPECT_EQ(Next()[1], 0x00);
    EXPECT_EQ(Next()[1], 0x00);
    const Bytes& memory = SlaveAt(87)->Memory();
    EXPECT_EQ(memory[0x102], 0x55);
    EXPECT_EQ(memory[0x103], 0x66);
}

// Reading 5 bytes from offset 6 of an 8-byte slave gives 6, 7, 0, 1, 2. With a chunk of 3 they
// arrive as replies of 3 and 2 bytes, each with its own count in byte 1 and data from byte 2 on.
TEST_F(Firmware, ReadReturnsChunksFromThePointer) {
    Start(OneAdapter(
        R"("reply_chunk": 3, "slaves": [{"address": "0x50", "size": 8, "data": "0 1 2 3 4 5 6 7"}])"));
    // A write of just address and pointer stores nothing; it only places the next read.
    Send({0x02, 0xC2, 0xA0, 0x06});  // pointer to 6
    Next();
    Send({0x03, 5, 0xA1, 0});
    const Bytes first = Next();
    const Bytes second = Next();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first[0], 0x03);
    EXPECT_EQ(first[1], 3);
    EXPECT_EQ((Bytes{first[2], first[3], first[4]}), (Bytes{6, 7, 0}));  // wraps at size
    EXPECT_EQ(second[1], 2);
    EXPECT_EQ((Bytes{second[2], second[3]}), (Bytes{1, 2}));
    // Once the requested count is delivered, no closing reply follows.
    EXPECT_TRUE(Next().empty());
}

TEST_F(Firmware, ReadCountUsesBothBytesAndZeroGivesOneEmptyReply) {
    Start(OneAdapter(R"("slaves": [{"address": 1, "size": 1024}])"));
    // The count is low byte first, split around the address: 0x2C in byte 1 and 0x01 in byte 3
    // make 44 + 256 = 300. Four replies of 62 carry 248 bytes and the fifth the remaining 52.
    Send({0x03, 0x2C, 0x03, 0x01});  // 300 bytes: 5 replies of 62 or fewer
    int replies = 0;
    int bytes = 0;
    for (Bytes r = Next(); !r.empty(); r = Next()) {
        ++replies;
        bytes += r[1];
    }
    EXPECT_EQ(replies, 5);
    EXPECT_EQ(bytes, 300);

    // A request for no bytes is still answered once, so a reader waiting for a reply does not time
    // out.
    Send({0x03, 0, 0x03, 0});
    const Bytes empty = Next();
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(empty[1], 0);
    EXPECT_TRUE(Next().empty());
}

// An 8-byte report leaves 6 bytes after its two header bytes, so a read of 8 comes back as 6 and
// 2.
TEST_F(Firmware, SmallReportsOnPipeOne) {
    Start(OneAdapter(R"("slaves": [{"address": "0x50", "size": 16, "data": "a b c d e f 10 11"}])",
                     "0x1500"),
          8, 1);
    Send({0x03, 8, 0xA1, 0});
    const Bytes first = Next();
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[1], 6);
    EXPECT_EQ(Next()[1], 2);
    // A 64-byte I2C report, or one on pipe 2, does not fit this adapter.
    Bytes big(64, 0);
    big[0] = 0x03;
    // The first write has the right pipe but the wrong length, the second the right length but the
    // wrong pipe; either mismatch alone is enough to refuse it.
    EXPECT_EQ(sim::Functions().write(h, 1, big.data(), 64), 0u);
    EXPECT_EQ(sim::Functions().write(h, 2, big.data(), 8), 0u);
}

// Each bad report is taken in full and then answered with 0x80 in byte 1, so the error shows in
// the reply and not in the result of the write. The loop reads that reply before it sends the next
// report, which keeps every answer matched to its own case.
TEST_F(Firmware, NoSlaveAndMalformedReportsAreNacked) {
    Start(OneAdapter(kEeprom));
    const Bytes reports[] = {
        {0x02, 0xC2, 0x22, 0x00},  // nobody at 0x11
        {0x02, 0xC0},              // count 0
        {0x02, 0xFF},              // count 63 > 62
        {0x02, 0x41, 0x00},        // continuation without start
        {0x02, 0xC1, 0xA1},        // address byte with the read bit
    };
    for (const Bytes& report : reports) {
        Send(report);
        const Bytes reply = Next();
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply[1], 0x80) << int(report[1]);
    }
    Send({0x03, 2, 0x23, 0});  // read from nobody
    // Byte 1 of a read reply is otherwise a count of at most 62, so 0x80 cannot be mistaken for
    // one.
    EXPECT_EQ(Next()[1], 0x80);
}

// A 0x03 report with the read bit clear asks only whether the address answers: byte 1 is 1 for a
// slave at 0x50 and 0 for the empty 0x51. The count in such a report brings no data.
TEST_F(Firmware, ProbesAnswerWithoutTouchingTheSlave) {
    Start(OneAdapter(kEeprom));
    Send({0x02, 0xC2, 0xA0, 0x02});
    Next();
    Send({0x03, 2, 0xA0, 0});
    EXPECT_EQ(Next()[1], 0x01);
    Send({0x03, 2, 0xA2, 0});
    EXPECT_EQ(Next()[1], 0x00);
    // Had a probe read or moved anything, this would not return the byte at offset 2.
    Send({0x03, 1, 0xA1, 0});
    EXPECT_EQ(Next()[2], 0x12);  // pointer still at 2
}

// The acknowledgement alone does not show that data was stored: the read-only slave acks 0x55 and
// keeps 0x19. The slave at 0x68 refuses reads (0xD1) but is still found by a probe (0xD0).
TEST_F(Firmware, ReadOnlyAcksButKeepsAndNackReadsRefuses) {
    Start(OneAdapter(
        R"("slaves": [{"address": "0x48", "size": 2, "data": "19 80", "read_only": true},
                      {"address": "0x68", "size": 16, "nack_reads": true}])"));
    Send({0x02, 0xC3, 0x90, 0x00, 0x55});
    EXPECT_EQ(Next()[1], 0x00);
    EXPECT_EQ(SlaveAt(0x48)->Memory()[0], 0x19);
    Send({0x03, 2, 0xD1, 0});
    EXPECT_EQ(Next()[1], 0x80);
    Send({0x03, 2, 0xD0, 0});
    EXPECT_EQ(Next()[1], 0x01);  // still answers its probe
}

// Being off shows only as a missing reply, because the write itself reports all 64 bytes taken.
TEST_F(Firmware, ReportsWhileOffAreTakenButNotAnswered) {
    Start(OneAdapter(kEeprom));
    Control({0x01, 0x00});
    EXPECT_FALSE(sim::AdapterOf(h)->I2COn());
    EXPECT_EQ(Send({0x03, 2, 0xA0, 0}), 64u);
    EXPECT_TRUE(Next().empty());
    // The third byte of a switch-on report is the speed.
    Control({0x01, 0x01, 0x04});
    EXPECT_EQ(sim::AdapterOf(h)->Speed(), 4);
}

// These calls return 0 from the call itself, unlike malformed reports, which are accepted and
// answered with 0x80.
TEST_F(Firmware, WrongPipeLengthOrClosedHandleFailAtOnce) {
    Start(OneAdapter(kEeprom));
    Bytes report(64, 0);
    report[0] = 0x03;
    EXPECT_EQ(sim::Functions().write(h, 1, report.data(), 64), 0u);
    EXPECT_EQ(sim::Functions().write(h, 2, report.data(), 63), 0u);
    EXPECT_EQ(sim::Functions().read(h, 1, report.data(), 64), 0u);
    EXPECT_EQ(sim::Functions().closeAll(h), 1u);
    // Closing makes the handle unknown, so even calls with the right pipe and length fail and the
    // product id reads as 0.
    EXPECT_EQ(sim::Functions().write(h, 2, report.data(), 64), 0u);
    EXPECT_EQ(sim::Functions().read(h, 2, report.data(), 64), 0u);
    EXPECT_EQ(sim::Functions().productId(h), 0u);
}

// A silent adapter never replies. With a limit of 2, three probes are sent before any reply is
// read, so the first two replies wait in the queue and the third probe gets none.
TEST_F(Firmware, SilentAndRepliesBeforeSilence) {
    Start(OneAdapter(R"("faults": {"silent": true}, )" + std::string(kEeprom)));
    Send({0x03, 2, 0xA0, 0});
    EXPECT_TRUE(Next().empty());

    Start(OneAdapter(R"("faults": {"replies_before_silence": 2}, )" + std::string(kEeprom)));
    for (int i = 0; i < 3; ++i) {
        Send({0x03, 2, 0xA0, 0});
    }
    EXPECT_FALSE(Next().empty());
    EXPECT_FALSE(Next().empty());
    EXPECT_TRUE(Next().empty());
    Control({0x01, 0x01, 0x00});  // counted again from the next switch-on
    Send({0x03, 2, 0xA0, 0});
    EXPECT_FALSE(Next().empty());
}

// After two good writes the third returns 0. A switch-on report still gets through in that state
// and starts the count again, so the write after it succeeds.
TEST_F(Firmware, WritesBeforeFailure) {
    Start(OneAdapter(R"("faults": {"writes_before_failure": 2}, )" + std::string(kEeprom)));
    EXPECT_EQ(Send({0x03, 2, 0xA0, 0}), 64u);
    EXPECT_EQ(Send({0x03, 2, 0xA0, 0}), 64u);
    EXPECT_EQ(Send({0x03, 2, 0xA0, 0}), 0u);
    EXPECT_EQ(Control({0x01, 0x01, 0x00}), 64u);
    EXPECT_EQ(Send({0x03, 2, 0xA0, 0}), 64u);
}

// With this fault a read never delivers its bytes: replies with count 0 keep coming for as long as
// the host reads.
TEST_F(Firmware, EmptyReadRepliesRunUntilTheNextRequest) {
    Start(OneAdapter(R"("faults": {"empty_read_replies": true}, )" + std::string(kEeprom)));
    Send({0x03, 4, 0xA1, 0});
    // Far more replies than a 4-byte read could need, to show that the stream does not end by
    // itself.
    for (int i = 0; i < 40; ++i) {
        const Bytes reply = Next();
        ASSERT_FALSE(reply.empty());
        ASSERT_EQ(reply[1], 0);
    }
    Send({0x03, 2, 0xA0, 0});  // a probe is answered normally
    EXPECT_EQ(Next()[1], 0x01);
    // The new request ended the stream, so nothing follows the probe's one reply.
    EXPECT_TRUE(Next().empty());
}

// A read whose made-up empty reply would come after its time-out leaves
// nothing queued: the next probe's reader gets the probe's own reply.
TEST_F(Firmware, TimedOutEmptyReplyIsNotLeftBehind) {
    Start(OneAdapter(R"("latency_ms": 1500, "faults": {"empty_read_replies": true}, )" +
                     std::string(kEeprom)));
    Send({0x03, 4, 0xA1, 0});
    EXPECT_TRUE(Next().empty());  // latency over the time-out
    Send({0x03, 2, 0xA0, 0});     // a probe of the EEPROM, answered as late
    Bytes reply;
    // The probe's reply is due only after the latency, which outlasts a single read, so reading is
    // repeated. The limit of 10 ends the test if no reply ever comes.
    for (int i = 0; i < 10 && reply.empty(); ++i) {
        reply = Next();
    }
    ASSERT_FALSE(reply.empty());
    // A leftover empty reply would show 0 here instead of the probe's 1.
    EXPECT_EQ(reply[1], 0x01);
}

// Follows the library through its life: no devices are counted until openAll, opening again gives
// the same first handle, and positions run from 1 to the count. The second adapter's serial has
// the full 9 characters, the longest a bench accepts.
TEST(SimLibrary, OpeningCountingAndIdentity) {
    sim::Bench bench;
    bench.adapters.push_back({0x1504, "AB", 0x1021});
    bench.adapters.push_back({0x1506, "123456789", 0x7});
    sim::Install(bench);
    EXPECT_EQ(sim::Functions().deviceCount(), 0u);
    const QvxHandle first = sim::Functions().openAll();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(sim::Functions().openAll(), first);
    EXPECT_EQ(sim::Functions().deviceCount(), 2u);
    EXPECT_EQ(sim::Functions().deviceAt(1), first);
    EXPECT_EQ(sim::Functions().deviceAt(0), nullptr);
    EXPECT_EQ(sim::Functions().deviceAt(3), nullptr);
    const QvxHandle second = sim::Functions().deviceAt(2);
    EXPECT_EQ(sim::Functions().productId(second), 0x1506u);
    EXPECT_EQ(sim::Functions().revision(first), 0x1021u);
    uint16_t serial[10];
    // Filled with a non-zero pattern so that the 0 expected at index 9 must have been written by
    // the call. Nine characters and the terminator use all 10 units.
    std::fill(std::begin(serial), std::end(serial), 0xAAAA);
    EXPECT_EQ(sim::Functions().serial(second, serial), 9u);
    EXPECT_EQ(serial[0], u'1');
    EXPECT_EQ(serial[8], u'9');
    EXPECT_EQ(serial[9], 0);
    // The address of a local variable is a valid pointer but no adapter's handle, so it must be
    // looked up and rejected, not dereferenced as an adapter.
    int notAHandle = 0;
    EXPECT_EQ(sim::Functions().productId(&notAHandle), 0u);
    EXPECT_EQ(sim::Functions().closeAll(second), 0u);  // only the first handle closes all
    EXPECT_EQ(sim::Functions().closeAll(first), 1u);
    EXPECT_EQ(sim::Functions().deviceCount(), 0u);

    // With no adapters there is no first handle to return, so opening gives null.
    sim::Install(sim::Bench{});
    EXPECT_EQ(sim::Functions().openAll(), nullptr);
}

TEST(SimBench, DefaultBenchHasTheTwoModels) {
    const sim::Bench bench = sim::DefaultBench();
    ASSERT_EQ(bench.adapters.size(), 2u);
    EXPECT_EQ(bench.adapters[0].productId, 0x1504u);
    EXPECT_EQ(bench.adapters[0].serial, "SIM00001");
    EXPECT_EQ(bench.adapters[1].productId, 0x1506u);
    EXPECT_EQ(bench.adapters[1].serial, "SIM00002");
}

// Sets every documented field at least once. Numbers may be JSON numbers or "0x" strings, and null
// for a fault limit means the same as leaving it out.
TEST(SimBench, ReadsTheDocumentedExample) {
    const char* text = R"({
      "time_scale": 1.0,
      "adapters": [
        { "product_id": "0x1504", "serial": "SIM00001", "revision": "0x1021",
          "latency_ms": 0, "reply_chunk": 62,
          "faults": { "silent": false, "replies_before_silence": null,
                      "writes_before_failure": null, "empty_read_replies": false },
          "slaves": [
            { "address": "0x50", "size": 256, "page": 8, "data": "00 01 02" },
            { "address": "0x48", "size": 2, "data": "19 80", "read_only": true },
            { "address": "0x68", "size": 16, "nack_reads": true } ] } ]
    })";
    const sim::BenchResult result = sim::ParseBench(text, "example.json");
    ASSERT_TRUE(result.Ok()) << result.error;
    const sim::AdapterConfig& a = result.bench.adapters.at(0);
    EXPECT_EQ(a.revision, 0x1021u);
    ASSERT_EQ(a.slaves.size(), 3u);
    EXPECT_EQ(a.slaves[0].data, (Bytes{0, 1, 2}));
    EXPECT_TRUE(a.slaves[1].readOnly);
    EXPECT_TRUE(a.slaves[2].nackReads);
    // No value means no limit, which differs from a limit of 0.
    EXPECT_FALSE(a.faults.repliesBeforeSilence.has_value());
}

// Each bench has one mistake, and the message must give the path to it, with array positions
// counted from 0, as well as the problem.
TEST(SimBench, BadBenchesNameThePlaceAndTheProblem) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Many values sit just past a limit: address 128, a revision of 4294967296, a product id of 2
    // to the 63rd or 64th, which must be rejected and not wrapped into range. With one address
    // byte a slave takes one bus address per 256 bytes: 2048 bytes need 8 addresses, so the first
    // must be a multiple of 8 and 82 is not, and 512 bytes at 80 also occupy 81.
    const Case cases[] = {
        {"{", "'b.json': not valid JSON at line 1"},
        {"[]", "top level: must be an object"},
        {R"({"adapters": {}})", "adapters: must be an array"},
        {R"({"adapters": [{}]})", "adapters[0]: needs a \"product_id\""},
        {R"({"adapters": [{"product_id": "1504"}]})", "adapters[0].product_id: must be a number"},
        {R"({"adapters": [{"product_id": -1}]})", "adapters[0].product_id: must not be negative"},
        {R"({"adapters": [{"product_id": 1, "serial": "1234567890"}]})",
         "adapters[0].serial: has more than 9 characters"},
        {R"({"adapters": [{"product_id": 1, "slaves": [{"address": 0}]}]})",
         "adapters[0].slaves[0].address: must be between 1 and 127"},
        {R"({"adapters": [{"product_id": 1, "slaves": [{"address": 128}]}]})",
         "adapters[0].slaves[0].address: must be between 1 and 127"},
        {R"({"adapters": [{"product_id": 1, "slaves": [{"address": 5, "size": 70000}]}]})",
         "adapters[0].slaves[0].size: must be between 1 and 65536"},
        {R"({"adapters": [{"product_id": 1, "slaves": [{"address": 5, "size": 2, "data": "1 2 3"}]}]})",
         "adapters[0].slaves[0].data: holds more bytes than the slave's size"},
        {R"({"adapters": [{"product_id": 1, "slaves": [{"address": 5, "data": "1g"}]}]})",
         "adapters[0].slaves[0].data: \"1g\" is not a hex byte"},
        {R"({"adapters": [{"product_id": 1, "slaves": [{"address": 5}, {"address": 5}]}]})",
         "adapters[0].slaves[1].address: is used by another slave"},
        {R"({"adapters": [{"product_id": 1, "slaves": [{"address": 82, "size": 2048, "address_bytes": 1}]}]})",
         "adapters[0].slaves[0].address: must be a multiple of 8"},
        {R"({"adapters": [{"product_id": 1, "slaves": [{"address": 80, "size": 4096, "address_bytes": 1}]}]})",
         "adapters[0].slaves[0].size: is more than 2048 bytes with one address byte"},
        {R"({"adapters": [{"product_id": 1, "slaves": [{"address": 80, "size": 512, "address_bytes": 1}, {"address": 81}]}]})",
         "adapters[0].slaves[1].address: is used by another slave"},
        {R"({"adapters": [{"product_id": 1, "slaves": [{"address": 80, "address_bytes": 3}]}]})",
         "adapters[0].slaves[0].address_bytes: must be between 1 and 2"},
        {R"({"adapters": [{"product_id": 1, "reply_chunk": 0}]})",
         "adapters[0].reply_chunk: must be between 1 and 62"},
        {R"({"adapters": [{"product_id": 1, "faults": {"silent": 1}}]})",
         "adapters[0].faults.silent: must be true or false"},
        {R"({"adapters": [{"product_id": 1, "latency": 3}]})",
         "adapters[0].latency: is not a known field"},
        {R"({"time_scale": -1})", "time_scale: must be between 0 and 60"},
        {R"({"time_scale": 1000000})", "time_scale: must be between 0 and 60"},
        {R"({"adapters": [{"product_id": 1, "latency_ms": 86400000}]})",
         "adapters[0].latency_ms: must be between 0 and 60000"},
        {R"({"adapters": [{"product_id": 9223372036854775808}]})",
         "adapters[0].product_id: must be between 0 and 65535"},
        {R"({"adapters": [{"product_id": 18446744073709551616}]})",
         "adapters[0].product_id: must be between 0 and 65535"},
        {R"({"adapters": [{"product_id": "0x10000000000000000"}]})",
         "adapters[0].product_id: must be between 0 and 65535"},
        {R"({"adapters": [{"product_id": 1, "revision": 4294967296}]})",
         "adapters[0].revision: must be between 0 and 4294967295"},
        {R"({"time_scale": 1, "time_scale": 2})", "time_scale: is given twice"},
        {R"({"adapters": [{"product_id": 1, "serial": "A", "serial": "B"}]})",
         "adapters[0].serial: is given twice"},
        {R"({"adapters": [{"product_id": 1}, {"product_id": 1, "slaves": [{"address": 1},
            {"address": 2, "size": 3, "size": 4}]}]})",
         "adapters[1].slaves[1].size: is given twice"},
        {R"({"adapters": [{"product_id": 1.5}]})",
         "adapters[0].product_id: must be a whole number"},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
         "nested more than 32 levels deep"},
        {R"({"time_scale": 1e400})", "holds a number too large to read"},
        {R"({"adapters": [{"product_id": 99000000000000002e0000001844637203685457}]})",
         "holds a number too large to read"},
    };
    for (const Case& c : cases) {
        const sim::BenchResult result = sim::ParseBench(c.text, "b.json");
        EXPECT_FALSE(result.Ok()) << c.text;
        // The expected text may stand anywhere in the message; the check after it requires the
        // message to begin with the bench file's name.
        EXPECT_NE(result.error.find(c.expected), std::string::npos)
            << c.text << "\n  gave: " << result.error;
        EXPECT_EQ(result.error.rfind("Bench file 'b.json': ", 0), 0u) << result.error;
    }
}

// Register devices: a counter that moves on the bench's clock, noise in its
// range, a register that ignores writes, and a pointer a STOP resets, which a
// write held open for a repeated start keeps.
TEST_F(Firmware, RegisterDevicesChangeIgnoreAndForgetAtStop) {
    Start(OneAdapter(R"("slaves": [{"address": "0x48", "size": 8, "reset_on_stop": true,
        "ignore_writes": [2], "data": "00 00 07 00 00 aa",
        "live": [{"register": 0, "kind": "counter", "period_ms": 10000, "high": 59, "bcd": true},
                 {"register": 1, "kind": "noise", "low": 16, "high": 31}]}])"));
    // Sets the register pointer, then reads one byte back. The report bytes are the same either
    // way; held chooses writeNoStop, which keeps the pointer for the read, while a plain write
    // ends in a STOP that resets it to 0.
    const auto readRegister = [&](uint8_t reg, bool held) {
        Bytes write = {0x02, 0xC2, 0x90, reg};
        write.resize(64);
        EXPECT_NE(sim::Functions().writeNoStop, nullptr);
        const uint32_t sent = held ? sim::Functions().writeNoStop(h, 2, write.data(), 64)
                                   : sim::Functions().write(h, 2, write.data(), 64);
        EXPECT_EQ(sent, 64u);
        EXPECT_EQ(Next()[1], 0x00);
        // 0x91 is address 0x48 with the read bit, and the data byte follows the two header bytes
        // of the reply.
        Send({0x03, 0x01, 0x91, 0x00});
        return Next()[2];
    };
    const uint8_t first = readRegister(0, true);
    // That is more than two of the counter's 10-second periods, so the two readings must differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // 25 s on a bench at 0.001
    const uint8_t later = readRegister(0, true);
    EXPECT_NE(first, later);
    EXPECT_LE(later & 0x0F, 9);  // two decimal digits
    // Repeated because one value within 16 to 31 could be chance.
    for (int i = 0; i < 20; ++i) {
        const uint8_t noise = readRegister(1, true);
        EXPECT_GE(noise, 16);
        EXPECT_LE(noise, 31);
    }
    // Register 2 is in ignore_writes, so the write is acknowledged and the register keeps 0x07.
    Send({0x02, 0xC3, 0x90, 0x02, 0x55});
    EXPECT_EQ(Next()[1], 0x00);
    EXPECT_EQ(readRegister(2, true), 0x07);
    // A STOP after the register write: the read starts at 0 again.
    EXPECT_EQ(readRegister(5, true), 0xAA);
    // Register 0 counts in decimal digits, so no half of its byte can be 0xA and the two registers
    // cannot be confused.
    EXPECT_NE(readRegister(5, false), 0xAA);  // register 0's two digits
}

// Eight full adapters of 127 slaves hold 1016, and the ninth reaches 1024 with slaves[7], so
// slaves[8] is the first over the limit. The bound covers the whole bench, as no single adapter
// could reach it with 127 addresses.
TEST(SimBench, SlaveMemoryIsBoundedInAll) {
    // 1024 slaves of 64 KiB fill 64 MiB; the 1025th is one too many.
    std::string text = R"({"time_scale": 0, "adapters": [)";
    for (int a = 0; a < 9; ++a) {
        text += std::string(a > 0 ? "," : "") + R"({"product_id": 1, "slaves": [)";
        for (int address = 1; address <= 127; ++address) {
            // JSON allows no trailing comma, so each element but the first brings its own in
            // front.
            text += std::string(address > 1 ? "," : "") + R"({"address": )" +
                    std::to_string(address) + R"(, "size": 65536})";
        }
        text += "]}";
    }
    text += "]}";
    const sim::BenchResult result = sim::ParseBench(text, "big.json");
    EXPECT_EQ(result.error,
              "Bench file 'big.json': adapters[8].slaves[8].size: brings the "
              "memory of all slaves to more than 64 MiB");
}

// A file that cannot be opened is reported through the result like a parse error, with its path in
// the message.
TEST(SimBench, MissingFileIsNamed) {
    const sim::BenchResult result = sim::LoadBenchFile("/nonexistent/bench.json");
    EXPECT_FALSE(result.Ok());
    EXPECT_NE(result.error.find("/nonexistent/bench.json"), std::string::npos);
}

}  // namespace
