// The host's transfers against the simulated bench, end to end.
#include <gtest/gtest.h>

#include <string>

#include "bus/HexText.h"
#include "device/I2CAdapter.h"
#include "launch/LibraryChoice.h"
#include "sim/SimFirmware.h"
#include "sim/SimLibrary.h"

namespace {

// The bench is parsed and installed again before each test. It lists slaves by 7-bit address,
// while adapter.slaveAddress holds that address shifted left by one: 0x50 is reached as 0xA0 and
// 0x20 as 0x40.
class SimTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        // The first adapter's reply_chunk of 62 decides how a long read is divided, and its slave
        // at 0x68 is there to refuse reads. The second adapter serves the test of 8-byte reports.
        const sim::BenchResult bench = sim::ParseBench(R"({"time_scale": 0.001, "adapters": [
            {"product_id": "0x1504", "serial": "A", "reply_chunk": 62, "slaves": [
                {"address": "0x50", "size": 256, "page": 16},
                {"address": "0x48", "size": 2, "data": "19 80", "read_only": true},
                {"address": "0x68", "size": 16, "nack_reads": true}]},
            {"product_id": "0x1500", "serial": "B", "slaves": [
                {"address": "0x20", "size": 64}]}]})",
                                                       "bench");
        ASSERT_TRUE(bench.Ok()) << bench.error;
        sim::Install(bench.bench);
        first = lib.openAll();
        ASSERT_NE(first, nullptr);
        Connect(first);
    }
    // Makes h the handle that later transfers use. A test can call it again to move the same
    // I2CAdapter object to another adapter, as SmallReportAdapter does.
    void Connect(QvxHandle h) {
        lib.setTimeout(h, kReadTimeoutMs);
        I2CAdapter::EnableI2C(lib, h, SpeedCodeAt(2));
        adapter.handle = h;
    }
    // Reads n bytes from where the slave's pointer stands and joins the payloads of all replies,
    // so the caller sees one text however many reports carried it. A failed read is recorded with
    // EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a value.
    std::string ReadBack(int n) {
        EXPECT_EQ(adapter.ReadTransfer(n), TransferResult::Ok);
        ReportSlots replies{};
        std::string text;
        const int count = adapter.CopyReplies(replies);
        for (int i = 0; i < count; ++i) {
            const ReportSlot& r = replies[static_cast<size_t>(i)];
            // Byte 1 of a reply is its payload length and the payload starts at byte 2. The text
            // keeps the space after its last byte, which is why expected strings end in one.
            text += FormatHexBytes(std::span(r).subspan(2, r[1]));
        }
        return text;
    }

    const QvxFunctions& lib = SimulatedFunctions();
    I2CAdapter adapter{SimulatedFunctions()};
    QvxHandle first = nullptr;
};

TEST_F(SimTransfer, WriteThenReadBackAnEeprom) {
    adapter.slaveAddress = 0xA0;
    // The count includes the slave address that goes in front of the data: five bytes parsed give
    // 6, and the lone pointer byte below gives 2.
    ASSERT_EQ(adapter.ParseHexBytes("00 de ad be ef", " "), 6);
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    EXPECT_EQ(adapter.replyCount, 1);
    // Byte 1 of a write's reply is its status: 0x00 here, 0x80 when the slave does not
    // acknowledge.
    EXPECT_EQ(adapter.replies[0][1], 0x00);

    ASSERT_EQ(adapter.ParseHexBytes("00", " "), 2);  // pointer back to 0
    ASSERT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    // Five bytes are read though four were stored; offset 4 was not written and still reads ff.
    EXPECT_EQ(ReadBack(5), "de ad be ef ff ");
}

TEST_F(SimTransfer, LongReadComesInSeveralReplies) {
    adapter.slaveAddress = 0xA0;
    ASSERT_EQ(adapter.ParseHexBytes("00", " "), 2);
    ASSERT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    EXPECT_EQ(adapter.ReadTransfer(256), TransferResult::Ok);
    EXPECT_EQ(adapter.replyCount, 5);  // 62 + 62 + 62 + 62 + 8
    // The last reply carries the remainder, 256 - 4 * 62 = 8, in its length byte.
    EXPECT_EQ(adapter.replies[4][1], 8);
}

TEST_F(SimTransfer, LongWriteSpansReportsAndLandsInMemory) {
    adapter.slaveAddress = 0xA0;
    std::string text = "10";  // pointer, then 100 bytes into a 16-byte paged memory
    for (int i = 0; i < 100; ++i) {
        text += " " + FormatHexByte(static_cast<uint8_t>(i));
    }
    // 102 is the slave address, the pointer and 100 data bytes.
    ASSERT_EQ(adapter.ParseHexBytes(text, " "), 102);
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    // A report carries up to 62 of these bytes, so 102 go out as 62 + 40, and each of the two
    // reports gets its own reply.
    EXPECT_EQ(adapter.reportCount, 2);
    EXPECT_EQ(adapter.replyCount, 2);
    // Page 1 holds the last 16 bytes written, wrapped within the page.
    const auto& memory = sim::AdapterOf(first)->FindSlave(0x50)->Memory();
    // Byte i lands at 0x10 + i % 16, so 99 ends at 0x13. Offsets 0x10 to 0x13 hold 96 to 99, and
    // 0x14 to 0x1F still hold 84 to 95 from the round before.
    EXPECT_EQ(memory[0x10 + (99 % 16)], 99);
}

// The bench lists 0x50 before 0x48, so the expected order is by address and not by listing. The
// slave at 0x68 counts as found although it refuses reads.
TEST_F(SimTransfer, ProbeFindsTheSlavesInOrder) {
    FoundAddresses found{};
    EXPECT_EQ(adapter.ProbeBus(found), 3);
    EXPECT_EQ(found[0], 0x90);
    EXPECT_EQ(found[1], 0xA0);
    EXPECT_EQ(found[2], 0xD0);
}

TEST_F(SimTransfer, ReadFromASlaveThatRefusesIsADeviceError) {
    adapter.slaveAddress = 0xD0;
    EXPECT_EQ(adapter.ReadTransfer(4), TransferResult::DeviceError);
    // The refusal is reported through the result alone; it does not count as a reply.
    EXPECT_EQ(adapter.replyCount, 0);
    adapter.slaveAddress = 0x22;  // nobody there
    EXPECT_EQ(adapter.ReadTransfer(4), TransferResult::DeviceError);
}

TEST_F(SimTransfer, WriteToAbsentSlaveIsAnsweredWithTheErrorFlag) {
    adapter.slaveAddress = 0x22;
    ASSERT_EQ(adapter.ParseHexBytes("01 02", " "), 3);
    // Ok means that the reports went out and were answered. Whether the slave took the bytes has
    // to be read from the reply's status byte.
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::Ok);  // the component does not judge replies
    EXPECT_EQ(adapter.replies[0][1], 0x80);
}

TEST_F(SimTransfer, SmallReportAdapter) {
    // deviceAt counts from 1, so 2 is the second adapter of the bench.
    Connect(lib.deviceAt(2));
    ASSERT_EQ(adapter.ReportSize(), 8);
    adapter.slaveAddress = 0x40;
    // Single digits parse as whole bytes. An 8-byte report has room for 6 bytes after its two
    // leading ones, so these 11 go out as 6 + 5.
    ASSERT_EQ(adapter.ParseHexBytes("00 1 2 3 4 5 6 7 8 9", " "), 11);
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    EXPECT_EQ(adapter.reportCount, 2);
    ASSERT_EQ(adapter.ParseHexBytes("00", " "), 2);
    ASSERT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    EXPECT_EQ(ReadBack(9), "01 02 03 04 05 06 07 08 09 ");
    // The nine bytes come back as 6 + 3.
    EXPECT_EQ(adapter.replyCount, 2);
}

// The adapter object keeps its handle after closeAll, so these calls run on a closed one. The
// probe reports an empty bus, and the read ends in WriteFailed, not in the DeviceError that a
// refusing slave gives.
TEST_F(SimTransfer, NothingAnswersAfterCloseAll) {
    lib.closeAll(first);
    FoundAddresses found{};
    EXPECT_EQ(adapter.ProbeBus(found), 0);
    adapter.slaveAddress = 0xA0;
    EXPECT_EQ(adapter.ReadTransfer(1), TransferResult::WriteFailed);
}

}  // namespace

// A combined register read: the write's reply says what the slave did, a
// read after a refused write never happens, and nothing is left owed.
TEST(SimCombined, ARefusedWriteEndsTheTransfer) {
    const sim::BenchResult bench = sim::ParseBench(R"({"time_scale": 0.001, "adapters": [
        {"product_id": "0x1506", "serial": "A", "slaves": [
            {"address": "0x48", "size": 4, "data": "19 80 4b 00"},
            {"address": "0x68", "size": 16, "nack_reads": true}]}]})",
                                                   "bench");
    ASSERT_TRUE(bench.Ok()) << bench.error;
    sim::Install(bench.bench);
    const QvxFunctions& lib = SimulatedFunctions();
    I2CAdapter adapter{lib};
    adapter.handle = lib.openAll();
    lib.setTimeout(adapter.handle, kReadTimeoutMs);
    I2CAdapter::EnableI2C(lib, adapter.handle, SpeedCodeAt(2));
    // The combined results checked below depend on this ability, so the test stops here if the
    // adapter lacks it.
    ASSERT_TRUE(adapter.CanCombine());
    // Offset 2 holds 0x4b in the slave at 0x48, a value that differs from the first byte, so a
    // read that ignored the pointer would show.
    const uint8_t pointer[] = {0x02};

    // 0x92 is 7-bit address 0x49, where the bench has no slave.
    const BusWriteRead absent = adapter.WriteRead(0x92, pointer, 1);
    EXPECT_EQ(absent.write.replyCount, 1);
    EXPECT_EQ(absent.write.replies[0][1], 0x80);
    // The read was not attempted, so its result is WriteFailed with no replies. A read that was
    // attempted and refused gives DeviceError, as in the next case.
    EXPECT_EQ(absent.read.result, TransferResult::WriteFailed);
    EXPECT_EQ(absent.read.replyCount, 0);

    const BusWriteRead refusesReads = adapter.WriteRead(0xD0, pointer, 1);
    EXPECT_TRUE(refusesReads.write.Taken());
    EXPECT_EQ(refusesReads.read.result, TransferResult::DeviceError);

    // Nothing of the refusals waits in the pipe for the next transfer.
    const BusWriteRead present = adapter.WriteRead(0x90, pointer, 1);
    EXPECT_TRUE(present.combined);
    EXPECT_TRUE(present.write.Taken());
    ASSERT_EQ(present.read.result, TransferResult::Ok);
    EXPECT_EQ(present.read.replies[0][2], 0x4b);
    lib.closeAll(adapter.handle);
}

// The bench's combined transfer of messages: the pointer written stays for
// the read after the repeated start, a refused message ends the transfer
// there and says which, and what was stored starts the write cycle at the STOP.
TEST(SimCombined, MessagesMakeOneTransfer) {
    // reset_on_stop makes a STOP between pointer and read visible in the data. The long write
    // cycle keeps 0x50 busy for the first refused case below.
    const sim::BenchResult bench = sim::ParseBench(R"({"time_scale": 0.001, "adapters": [
        {"product_id": "0x1506", "serial": "A", "slaves": [
            {"address": "0x48", "size": 4, "data": "19 80 4b 00", "reset_on_stop": true},
            {"address": "0x50", "size": 256, "write_cycle_ms": 5000},
            {"address": "0x68", "size": 16, "nack_reads": true}]}]})",
                                                   "bench");
    ASSERT_TRUE(bench.Ok()) << bench.error;
    sim::Install(bench.bench);
    const QvxFunctions& lib = SimulatedFunctions();
    // The transfer entry of the function table may be null, so it is checked before it is called.
    ASSERT_NE(lib.transfer, nullptr);
    const QvxHandle h = lib.openAll();
    lib.setTimeout(h, kReadTimeoutMs);
    I2CAdapter::EnableI2C(lib, h, SpeedCodeAt(2));

    uint8_t pointer[] = {0x02};
    uint8_t read[2] = {};
    uint8_t store[] = {0x10, 0xAA, 0xBB};
    // These messages take 7-bit addresses, unlike WriteRead above, which takes them shifted. The
    // length counts the bytes in the buffer, which a read message fills.
    QvxMessage messages[] = {
        {0x48, 0, 1, pointer}, {0x48, QVX_MESSAGE_READ, 2, read}, {0x50, 0, 3, store}};
    QvxTransferStatus status{};
    ASSERT_EQ(lib.transfer(h, messages, 3, &status), 3u);
    // A pointer that goes back to 0 at a STOP kept its place: no STOP between.
    EXPECT_EQ(read[0], 0x4b);
    // Offsets 2 and 3 hold 4b 00; after a return to offset 0 the read would have given 19 80.
    EXPECT_EQ(read[1], 0x00);
    // The first byte of store is the memory pointer, so 0xAA and 0xBB land at 0x10 and 0x11.
    EXPECT_EQ(sim::AdapterOf(h)->FindSlave(0x50)->Memory()[0x10], 0xAA);
    EXPECT_EQ(sim::AdapterOf(h)->FindSlave(0x50)->Memory()[0x11], 0xBB);

    // The number of messages made before the refusal is also the index of the refused one, counted
    // from 0, so one value checks both the return value and status.failed.
    struct Refused {
        std::vector<QvxMessage> messages;
        uint32_t made;
    };
    // The write cycle case comes first because the cycle started by the transfer above runs out
    // with time.
    for (const Refused& c : std::vector<Refused>{
             {{{0x48, QVX_MESSAGE_READ, 2, read}, {0x50, 0, 1, pointer}}, 1},  // in its write cycle
             {{{0x48, 0, 1, pointer}, {0x68, QVX_MESSAGE_READ, 1, read}}, 1},  // refuses reads
             {{{0x49, 0, 1, pointer}}, 0},                                     // absent
         }) {
        std::vector<QvxMessage> given = c.messages;
        // Clearing the status keeps values left by the case before from satisfying the checks.
        status = QvxTransferStatus{};
        EXPECT_EQ(lib.transfer(h, given.data(), static_cast<uint32_t>(given.size()), &status),
                  c.made);
        EXPECT_EQ(status.failed, c.made);
        EXPECT_EQ(status.taken, 0u);
        EXPECT_EQ(status.status, 0x80);
        EXPECT_EQ(status.reason, 0);
    }
    lib.closeAll(h);
}

namespace {

// Renders the logged reports as one line of text, so that the library's path and the report path
// can be compared by string equality.
std::string Rows(const MessageTransfer& transfer) {
    std::string text;
    for (const LoggedReport& row : transfer.reports) {
        // The low six bits of byte 1 are the payload length: 0xc2 gives 2 and the refusal 0x80
        // gives 0. They can reach 63, so the cap of 62 keeps the span within the 64 bytes of a
        // report.
        const size_t count = std::min<size_t>(row.report[1] & 0x3F, 62);
        text += std::string(row.type) + " " + FormatHexBytes(std::span(row.report).subspan(1, 1)) +
                FormatHexBytes(std::span(row.report).subspan(2, count)) + "|";
    }
    return text;
}

}  // namespace

// Messages through the host: the library's own combined transfer where it
// has one, else the adapter's reports, which log the same rows; what the
// reports cannot make is refused before the bus, never split.
TEST(SimCombined, TheHostMakesMessagesOneTransferOrRefuses) {
    const sim::BenchResult bench = sim::ParseBench(R"({"time_scale": 0.001, "adapters": [
        {"product_id": "0x1506", "serial": "A", "slaves": [
            {"address": "0x48", "size": 4, "data": "19 80 4b 00"}]}]})",
                                                   "bench");
    ASSERT_TRUE(bench.Ok()) << bench.error;
    // Nulling an entry in a copy of the function table takes that ability away from the host
    // without touching the shared table.
    QvxFunctions reportsOnly = SimulatedFunctions();
    reportsOnly.transfer = nullptr;
    QvxFunctions noRestart = reportsOnly;
    noRestart.writeNoStop = nullptr;
    // For a read, the bytes are placeholders whose number sets the length: {0, 0} asks for two.
    const auto message = [](uint8_t address, bool read, std::vector<uint8_t> bytes) {
        return I2CMessage{address, read, std::move(bytes)};
    };
    struct Case {
        const char* name;
        const QvxFunctions* lib;
        std::vector<I2CMessage> messages;
        bool made;
        std::vector<MessageFate> fates;
        std::string rows;
        bool cannot;
    };
    // The pointer write to 0x90 (0x48 shifted), its status 00, then two bytes from offset 2. Both
    // paths are held to this one string.
    const std::string registerRead = "Write c2 90 02 |Read 00 |Read 02 4b 00 |";
    // The absent slave's rows end at the 80 reply, since no read follows. The last two cases
    // expect empty rows and NotSent for each message, which shows that the refusal came before any
    // report.
    const std::vector<Case> cases = {
        {"Library",
         &SimulatedFunctions(),
         {message(0x48, false, {2}), message(0x48, true, {0, 0})},
         true,
         {MessageFate::Acknowledged, MessageFate::Acknowledged},
         registerRead,
         false},
        {"Reports",
         &reportsOnly,
         {message(0x48, false, {2}), message(0x48, true, {0, 0})},
         true,
         {MessageFate::Acknowledged, MessageFate::Acknowledged},
         registerRead,
         false},
        {"LibraryAbsent",
         &SimulatedFunctions(),
         {message(0x49, false, {2}), message(0x49, true, {0})},
         false,
         {MessageFate::AddressNotAcknowledged, MessageFate::NotSent},
         "Write c2 92 02 |Read 80 |",
         false},
        {"ReportsAbsent",
         &reportsOnly,
         {message(0x49, false, {2}), message(0x49, true, {0})},
         false,
         {MessageFate::AddressNotAcknowledged, MessageFate::NotSent},
         "Write c2 92 02 |Read 80 |",
         false},
        {"ReportsThreeMessages",
         &reportsOnly,
         {message(0x48, false, {2}), message(0x48, true, {0}), message(0x48, true, {0})},
         false,
         {MessageFate::NotSent, MessageFate::NotSent, MessageFate::NotSent},
         "",
         true},
        {"NoRepeatedStart",
         &noRestart,
         {message(0x48, false, {2}), message(0x48, true, {0})},
         false,
         {MessageFate::NotSent, MessageFate::NotSent},
         "",
         true},
    };
    for (const Case& c : cases) {
        sim::Install(bench.bench);
        I2CAdapter adapter{*c.lib};
        adapter.Attach(c.lib->openAll());
        c.lib->setTimeout(adapter.handle, kReadTimeoutMs);
        I2CAdapter::EnableI2C(*c.lib, adapter.handle, SpeedCodeAt(2));
        // Transfer puts the bytes it read into the messages themselves, so it works on a copy and
        // the check below looks there.
        std::vector<I2CMessage> messages = c.messages;
        const MessageTransfer done = adapter.Transfer(messages);
        EXPECT_EQ(done.made, c.made) << c.name;
        ASSERT_EQ(done.outcomes.size(), c.fates.size()) << c.name;
        for (size_t i = 0; i < c.fates.size(); ++i) {
            EXPECT_EQ(done.outcomes[i].fate, c.fates[i]) << c.name << " message " << i;
        }
        EXPECT_EQ(Rows(done), c.rows) << c.name;
        // The cannot text is filled just for transfers refused before the bus; a slave that does
        // not answer leaves it empty.
        EXPECT_EQ(!done.cannot.empty(), c.cannot) << c.name << ": " << done.cannot;
        if (c.made) {
            EXPECT_EQ(messages[1].bytes, (std::vector<uint8_t>{0x4b, 0x00})) << c.name;
        }
        c.lib->closeAll(adapter.handle);
    }
}
