/*
 * Drives I2CAdapter against a scripted library that hands out queued replies and records each
 * call, so the tests can compare both the result and the exact traffic. A write is cut into
 * reports, and each report waits for its reply before the next one goes out; a read sends one
 * request and collects replies until the requested count is reached. The tests cover how reports
 * are cut, where a failure or a cancel stops a transfer, and what is left in the fields
 * afterwards. They also check that replies left over from a failed read are removed before the
 * next command uses the pipe.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ScriptedLibrary.h"
#include "device/I2CAdapter.h"

namespace {

// This product uses 64-byte reports on pipe 2, with room for 62 bytes after the two header bytes.
// The one below uses 8-byte reports on pipe 1, with room for 6.
constexpr uint32_t kQuorvexM = 0x1504;
constexpr uint32_t kSmallReports = 0x1500;

class AdapterTest : public ::testing::Test {
protected:
    // Gives the adapter an open handle of the chosen product. A test that skips this runs with no
    // adapter held.
    void Hold(uint32_t productId) {
        lib.adapters[0].productId = productId;
        adapter.handle = lib.Handle(0);
    }
    // Queues one reply for a later read. A result of -1 plays a complete reply, while a number
    // such as 10 plays a read that returned just that many bytes.
    void Reply(std::vector<uint8_t> bytes, int32_t result = -1) {
        lib.replies.push_back({std::move(bytes), result});
    }
    // Here n counts the slave address too, so n - 1 data bytes are filled in from position 1.
    // Position 0 is left for WriteTransfer to set. The factor 7 makes neighbouring bytes differ,
    // so a shifted or repeated piece shows up.
    void FillData(int32_t n) {
        adapter.byteCount = n;
        for (int i = 1; i < n; ++i) {
            adapter.writeBuffer[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
        }
    }

    // Declared before adapter, whose initialiser takes the function table from it.
    ScriptedLibrary lib;
    I2CAdapter adapter{lib.Functions()};
};

TEST_F(AdapterTest, ReportSizeAndPipeFollowTheProductAskedEachTime) {
    struct Case {
        uint32_t id;
        int size;
        int pipe;
    };
    const Case cases[] = {{0x1500, 8, 1},  {0x1501, 8, 1},  {0x158A, 8, 1},  {0x1503, 64, 1},
                          {0x1504, 64, 2}, {0x1505, 64, 2}, {0x1506, 64, 2}, {0x1234, 0, 1}};
    adapter.handle = lib.Handle(0);
    for (const Case& c : cases) {
        lib.adapters[0].productId = c.id;
        EXPECT_EQ(adapter.ReportSize(), c.size) << std::hex << c.id;
        EXPECT_EQ(adapter.I2CPipe(), c.pipe) << std::hex << c.id;
    }
    // Both methods ask the library for the product each time: eight cases with two questions each
    // make 16 calls. Storing the answer would break the loop above, which changes the product
    // behind the same handle.
    EXPECT_EQ(lib.Calls("product_id").size(), 2 * std::size(cases));

    // Without a handle the answers equal those for an unknown product: size 0 and pipe 1.
    adapter.handle = nullptr;
    EXPECT_EQ(adapter.ReportSize(), 0);
    EXPECT_EQ(adapter.I2CPipe(), 1);
}

TEST_F(AdapterTest, WriteOfThreeBytesIsOneReport) {
    Hold(kQuorvexM);
    adapter.slaveAddress = 0xA0;
    // The result 4 is the address position plus three data bytes, and it becomes the byteCount of
    // the transfer.
    ASSERT_EQ(adapter.ParseHexBytes("12 34 56", " "), 4);
    Reply({0x02, 0x00});
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    ASSERT_EQ(adapter.reportCount, 1);
    ReportSlot expected{};
    expected[0] = 0x02;
    // 0x80 for the first report, 0x40 for the last and a count of 4, the address included. One
    // report that is both first and last carries both bits.
    expected[1] = 0xC4;
    expected[2] = 0xA0;
    expected[3] = 0x12;
    expected[4] = 0x34;
    expected[5] = 0x56;
    EXPECT_EQ(adapter.writeReports[0], expected);
    EXPECT_EQ(adapter.replyCount, 1);
    EXPECT_EQ(adapter.replies[0][0], 0x02);
    // The product is asked for twice, once for the report size and once for the pipe, before the
    // single write and its reply.
    EXPECT_EQ(lib.Ops(), (std::vector<std::string>{"product_id", "product_id", "write", "read"}));
    const auto writes = lib.Calls("write");
    EXPECT_EQ(writes[0].pipe, 2u);
    // The full report is sent, although just six of its bytes are used.
    EXPECT_EQ(writes[0].length, 64u);
    EXPECT_EQ(lib.Calls("read")[0].pipe, 2u);
}

struct SplitCase {
    const char* name;
    uint32_t productId;
    // Bytes to send, the slave address included.
    int32_t n;
    std::vector<uint8_t> flags;  // byte 1 of each report; the full list is checked
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the scripted adapter of AdapterTest with a parameter, so the other tests of that
// fixture stay free of parameters.
class WriteSplitTest : public AdapterTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(WriteSplitTest, CutsAddressAndDataIntoReports) {
    const SplitCase& c = GetParam();
    Hold(c.productId);
    adapter.slaveAddress = 0x42;
    FillData(c.n);
    // Each report needs its own acknowledgement; with one too few, the write would end as
    // ReadFailed.
    for (size_t i = 0; i < c.flags.size(); ++i) {
        Reply({0x02, 0x00});
    }
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    ASSERT_EQ(adapter.reportCount, static_cast<int32_t>(c.flags.size()));
    EXPECT_EQ(adapter.replyCount, adapter.reportCount);

    const int size = c.productId == kSmallReports ? 8 : 64;
    std::vector<uint8_t> carried;
    for (size_t i = 0; i < c.flags.size(); ++i) {
        const ReportSlot& slot = adapter.writeReports[i];
        EXPECT_EQ(slot[0], 0x02) << "report " << i;
        EXPECT_EQ(slot[1], c.flags[i]) << "report " << i;
        // The low six bits tell how many bytes follow the two header bytes. Joining these pieces
        // gives back what was sent, whatever the report size.
        const int k = slot[1] & 0x3F;
        carried.insert(carried.end(), slot.begin() + 2, slot.begin() + 2 + k);
        // The rest of the slot must be zero up to byte 64, even for 8-byte reports, so nothing
        // from an earlier transfer stays in it.
        for (int b = 2 + k; b < 64; ++b) {
            EXPECT_EQ(slot[static_cast<size_t>(b)], 0) << "report " << i << " byte " << b;
        }
        EXPECT_EQ(lib.Calls("write")[i].length, static_cast<uint32_t>(size));
    }
    // Position 0 of writeBuffer is compared as well. The check of carried[0] below makes sure that
    // the transfer put the slave address there, and that the two sides aren't merely wrong in the
    // same way.
    const std::vector<uint8_t> sent(adapter.writeBuffer.begin(), adapter.writeBuffer.begin() + c.n);
    EXPECT_EQ(carried, sent);
    EXPECT_EQ(carried[0], 0x42);
}

// 101 bytes split into 62 and 39, giving 0x80 + 62 = 0xBE and 0x40 + 39 = 0x67. The whole buffer
// takes 16 full reports, 992 bytes, and a last one with 32, flagged 0x60. With 6 bytes a report,
// 192 bytes use exactly 32 reports, which is as many as the slots hold.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteSplitTest,
    ::testing::Values(SplitCase{"AddressOnly", kQuorvexM, 1, {0xC1}},
                      SplitCase{"OneFullReport", kQuorvexM, 62, {0xFE}},
                      SplitCase{"OneByteOver", kQuorvexM, 63, {0xBE, 0x41}},
                      SplitCase{"HundredDataBytes", kQuorvexM, 101, {0xBE, 0x67}},
                      SplitCase{"TwoFull", kQuorvexM, 124, {0xBE, 0x7E}},
                      SplitCase{"ThreeReports", kQuorvexM, 125, {0xBE, 0x3E, 0x41}},
                      SplitCase{"WholeBuffer",
                                kQuorvexM,
                                1024,
                                {0xBE, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E,
                                 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x60}},
                      SplitCase{"SmallReports", kSmallReports, 7, {0x86, 0x41}},
                      SplitCase{"SmallReportsAtTheSlotLimit",
                                kSmallReports,
                                192,
                                {0x86, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                 6,    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 0x46}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdapterTest, WriteNeedingMoreThan32ReportsIsRefusedBeforeSending) {
    Hold(kSmallReports);
    // 193 bytes at 6 a report need 33 reports, one more than there are slots. The refusal comes
    // before the first write, so the slave never gets half a message.
    FillData(193);
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::WriteFailed);
    EXPECT_EQ(adapter.reportCount, 0);
    EXPECT_EQ(adapter.replyCount, 0);
    EXPECT_TRUE(lib.Calls("write").empty());
}

TEST_F(AdapterTest, ShortWriteAtReportIStopsWithIReplies) {
    for (int failAt = 0; failAt < 3; ++failAt) {
        // A new library for each round, so that its write counter, call list and unused replies
        // start afresh.
        ScriptedLibrary fresh;
        I2CAdapter a{fresh.Functions()};
        a.handle = fresh.Handle(0);
        a.byteCount = 125;  // three reports
        fresh.failWriteAt = failAt;
        for (int i = 0; i < 3; ++i) {
            fresh.replies.push_back({{0x02, 0x00}, -1});
        }
        EXPECT_EQ(a.WriteTransfer(), TransferResult::WriteFailed) << failAt;
        // The failing write has no reply, so replyCount equals the number of reports acknowledged
        // before it. reportCount stays at 3, because the reports are cut before the first one is
        // sent.
        EXPECT_EQ(a.replyCount, failAt);
        EXPECT_EQ(a.reportCount, 3);
        EXPECT_EQ(fresh.Calls("write").size(), static_cast<size_t>(failAt + 1));
        EXPECT_EQ(fresh.Calls("read").size(), static_cast<size_t>(failAt));
    }
}

TEST_F(AdapterTest, MissingOrShortReplyEndsTheWrite) {
    Hold(kQuorvexM);
    FillData(125);
    Reply({0x02, 0x00});
    // The read returns 10 bytes instead of 64, which counts as no reply. The first acknowledgement
    // stays stored, and the third report is never written.
    Reply({0x02, 0x00}, 10);  // short
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::ReadFailed);
    EXPECT_EQ(adapter.replyCount, 1);
    EXPECT_EQ(lib.Calls("write").size(), 2u);
}

TEST_F(AdapterTest, WriteWithoutAdapterSendsNothing) {
    // A leftover from an earlier transfer. A write resets it even when it can't start, whereas
    // ReadTransfer without an adapter leaves it alone.
    adapter.replyCount = 3;
    FillData(4);
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::NoAdapter);
    EXPECT_EQ(adapter.replyCount, 0);
    EXPECT_TRUE(lib.calls.empty());
}

// An unknown product has report size 0, so no report can be formed. Both transfers end as
// WriteFailed and the probe finds nothing, without a single write or read.
TEST_F(AdapterTest, UnknownProductMakesEveryTransferFailWithoutTraffic) {
    Hold(0x1234);
    FillData(4);
    FoundAddresses found{};
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::WriteFailed);
    EXPECT_EQ(adapter.ReadTransfer(4), TransferResult::WriteFailed);
    EXPECT_EQ(adapter.ProbeBus(found), 0);
    EXPECT_TRUE(lib.Calls("write").empty());
    EXPECT_TRUE(lib.Calls("read").empty());
}

TEST_F(AdapterTest, ReadRequestCarriesCountAndReadAddress) {
    struct Case {
        int32_t n;
        uint8_t low;
        uint8_t high;
    };
    // The count is split over two bytes that aren't adjacent: 300 is 0x012C, so 0x2C goes to byte
    // 1 and 0x01 to byte 3. Between them stands the slave address with its lowest bit set for
    // reading, 0xA0 becoming 0xA1.
    for (const Case c : {Case{128, 0x80, 0x00}, Case{300, 0x2C, 0x01}, Case{65535, 0xFF, 0xFF}}) {
        lib.calls.clear();
        Hold(kQuorvexM);
        adapter.slaveAddress = 0xA0;
        // The result is ignored on purpose: no reply is queued, so the read fails, but the request
        // has been recorded by then.
        adapter.ReadTransfer(c.n);
        const auto writes = lib.Calls("write");
        ASSERT_EQ(writes.size(), 1u);
        std::vector<uint8_t> expected(64, 0);
        expected[0] = 0x03;
        expected[1] = c.low;
        expected[2] = 0xA1;
        expected[3] = c.high;
        EXPECT_EQ(writes[0].bytes, expected) << c.n;
    }
}

// 62 + 62 + 4 bytes make up the 128 requested. The read stops when the counts in byte 1 reach that
// sum, not after a fixed number of replies.
TEST_F(AdapterTest, ReadInSeveralReplies) {
    Hold(kQuorvexM);
    Reply({0x03, 62, 1, 2, 3});
    Reply({0x03, 62});
    Reply({0x03, 4, 9, 8, 7, 6});
    EXPECT_EQ(adapter.ReadTransfer(128), TransferResult::Ok);
    EXPECT_EQ(adapter.replyCount, 3);
    ReportSlots copy{};
    EXPECT_EQ(adapter.CopyReplies(copy), 3);
    EXPECT_EQ(copy[0][2], 1);
    EXPECT_EQ(copy[2][1], 4);
    EXPECT_EQ(copy[2][5], 6);
    // A slot past the stored replies stays zero in the copy.
    EXPECT_EQ(copy[3], ReportSlot{});
}

TEST_F(AdapterTest, ReadFailures) {
    struct Case {
        const char* name;
        std::vector<ScriptedLibrary::Reply> replies;
        int failWriteAt;
        TransferResult result;
        // Number of library reads expected, which shows whether the transfer stopped at the faulty
        // reply or asked for another.
        size_t reads;
    };
    // A flag with 0x80 set is a device error and ends the read at once. A reply of 5 bytes for the
    // 4 requested doesn't complete it, so a second read follows and fails. A count of 64 is more
    // than the 62 a report can hold and ends the read after one reply.
    const Case cases[] = {
        {"FlaggedFirstReply", {{{0x03, 0x85}, -1}}, -1, TransferResult::DeviceError, 1},
        {"FlaggedSecondReply",
         {{{0x03, 2}, -1}, {{0x03, 0x80}, -1}},
         -1,
         TransferResult::DeviceError,
         2},
        {"NoReply", {}, -1, TransferResult::ReadFailed, 1},
        {"ShortReply", {{{0x03, 4}, 63}}, -1, TransferResult::ReadFailed, 1},
        {"MoreThanRemainsKeepsReading", {{{0x03, 5}, -1}}, -1, TransferResult::ReadFailed, 2},
        {"RequestNotWritten", {{{0x03, 4}, -1}}, 0, TransferResult::WriteFailed, 0},
        {"ClaimsMoreThanAReportHolds", {{{0x03, 64}, -1}}, -1, TransferResult::ReadFailed, 1},
    };
    for (const Case& c : cases) {
        ScriptedLibrary fresh;
        I2CAdapter a{fresh.Functions()};
        a.handle = fresh.Handle(0);
        // A stale value, so the expected 0 proves that a failed read clears the count instead of
        // never touching it. The reply stored before the second one failed is given up too.
        a.replyCount = 9;
        fresh.failWriteAt = c.failWriteAt;
        fresh.replies.assign(c.replies.begin(), c.replies.end());
        EXPECT_EQ(a.ReadTransfer(4), c.result) << c.name;
        EXPECT_EQ(a.replyCount, 0) << c.name;
        EXPECT_EQ(fresh.Calls("read").size(), c.reads) << c.name;
        ReportSlots copy{};
        EXPECT_EQ(a.CopyReplies(copy), 0) << c.name;
    }
}

// A reply that times out after a cancel was asked ends the transfer as
// cancelled, never as a failure that would show a message box.
TEST_F(AdapterTest, FailureAfterCancelEndsAsCancelled) {
    for (const bool write : {true, false}) {
        ScriptedLibrary fresh;
        I2CAdapter a{fresh.Functions()};
        a.handle = fresh.Handle(0);
        std::atomic<bool> stop{false};
        // The adapter keeps a pointer to this flag, so the flag has to outlive the transfer.
        a.cancel = &stop;
        a.progress = [&](int32_t, int32_t) { stop = true; };  // asked once the report is on its way
        // Three bytes fit into one report, so progress sets the flag during the only report. No
        // reply is queued, and the read that follows must fail.
        a.byteCount = 3;
        const TransferResult result = write ? a.WriteTransfer() : a.ReadTransfer(4);
        EXPECT_EQ(result, TransferResult::Cancelled) << (write ? "write" : "read");
        EXPECT_EQ(a.replyCount, 0);
    }
}

// The byte-level operations name their slave and return what they did; the
// form's slave, buffer and last reports stay as they were.
TEST_F(AdapterTest, ByteLevelTransfersLeaveTheFormsFieldsAlone) {
    Hold(kQuorvexM);
    adapter.slaveAddress = 0x90;
    ASSERT_EQ(adapter.ParseHexBytes("77", " "), 2);
    Reply({0x02, 0x00});
    ASSERT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    // A copy taken before the byte-level calls, to compare with the field once they are done.
    const ReportSlot formReport = adapter.writeReports[0];

    Reply({0x02, 0x00});
    const uint8_t data[] = {0x12, 0x34};
    const BusTransfer write = adapter.Write(0xA0, data);
    EXPECT_EQ(write.result, TransferResult::Ok);
    ASSERT_EQ(write.reportCount, 1);
    // 0x80 + 0x40 + 3: one report with the address and two data bytes.
    EXPECT_EQ(write.writeReports[0][1], 0xC3);
    EXPECT_EQ(write.writeReports[0][2], 0xA0);
    EXPECT_EQ(write.writeReports[0][4], 0x34);
    EXPECT_EQ(write.replyCount, 1);

    Reply({0x03, 2, 0x5A, 0xA5});
    const BusTransfer read = adapter.Read(0xA2, 2);
    EXPECT_EQ(read.result, TransferResult::Ok);
    EXPECT_EQ(read.replyCount, 1);
    EXPECT_EQ(read.replies[0][3], 0xA5);
    // The read request sets the lowest bit of the address it was given, so 0xA2 goes out as 0xA3.
    // The address 0x90 of the form plays no part.
    EXPECT_EQ(lib.Calls("write").back().bytes[2], 0xA3);

    EXPECT_EQ(adapter.slaveAddress, 0x90);
    EXPECT_EQ(adapter.byteCount, 2);
    EXPECT_EQ(adapter.writeBuffer[1], 0x77);
    EXPECT_EQ(adapter.writeReports[0], formReport);
    EXPECT_EQ(adapter.replyCount, 1);

    // The buffer must also hold the slave address, so data of the full buffer size is one byte too
    // long and is refused.
    std::vector<uint8_t> tooLong(kWriteBufferSize, 0);
    EXPECT_EQ(adapter.Write(0xA0, tooLong).result, TransferResult::WriteFailed);
}

// A write no cancel stops runs to its end; the cancel stays asked for the
// caller to see between its transfers.
TEST_F(AdapterTest, AWriteNoCancelStopsRunsWhole) {
    Hold(kSmallReports);
    // The cancel is already asked for before the first transfer starts.
    std::atomic<bool> stop{true};
    adapter.cancel = &stop;
    for (int i = 0; i < 3; ++i) {
        Reply({0x02, 0x00});
    }
    // 12 data bytes and the address are 13, which at 6 a report makes three reports: 6, 6 and 1.
    const std::vector<uint8_t> data(12, 0x55);
    // Ends before any reply is taken. The three replies queued above are still there for the next
    // write, which needs each of them.
    EXPECT_EQ(adapter.Write(0xA0, data).result, TransferResult::Cancelled);
    const BusTransfer whole = adapter.Write(0xA0, data, CancelAt::Never);
    EXPECT_EQ(whole.result, TransferResult::Ok);
    EXPECT_EQ(whole.replyCount, 3);
    // CancelAt::Never ignores the flag but doesn't clear it, so the following write with the
    // default setting is cancelled again.
    EXPECT_TRUE(adapter.CancelAsked());
    EXPECT_EQ(adapter.Write(0xA0, data).result, TransferResult::Cancelled);
}

TEST_F(AdapterTest, ReadStopsAfter32StoredReplies) {
    Hold(kQuorvexM);
    // Replies without data never bring the read closer to its count, so only the limit of 32 slots
    // ends it.
    for (int i = 0; i < 100; ++i) {
        Reply({0x03, 0});  // replies that carry nothing, without end
    }
    EXPECT_EQ(adapter.ReadTransfer(4), TransferResult::ReadFailed);
    EXPECT_EQ(adapter.replyCount, 0);
    // 32 stored, then one more that carries nothing ends the discarding.
    EXPECT_EQ(lib.Calls("read").size(), 33u);

    ScriptedLibrary fresh;
    I2CAdapter other{fresh.Functions()};
    other.handle = fresh.Handle(0);
    for (int i = 0; i < 40; ++i) {
        fresh.replies.push_back({{0x03, 62}, -1});
    }
    // 33 full replies are needed but only 32 can be stored. Because the last one is still owed, it
    // is read and discarded before the failure is returned.
    EXPECT_EQ(other.ReadTransfer(62 * 33), TransferResult::ReadFailed);
    EXPECT_EQ(fresh.Calls("read").size(), 33u);  // the 33rd reply, owed, is dropped
}

// Replies that belong to a failed read never reach the next command: neither
// those the adapter still owes when the slots are full, nor one that arrives
// after the read timed out. Each case leaves replies behind, then runs a
// command whose own reply is queued after them.
TEST(StaleReplies, NextCommandStartsOnACleanPipe) {
    enum class Next { Write, Read, Probe };
    struct Case {
        const char* name;
        int32_t readCount;
        std::vector<uint8_t> replyCarries;  // byte 1 of each reply of the failed read
        std::vector<uint8_t> arrivingLate;  // byte 1 of replies queued after the failure
        Next next;
    };
    // Forty replies of one byte for a read of 40: the slots take 32, and 8 bytes are still owed
    // when the read gives up. TooMuchThenLate is different: its first reply already exceeds the
    // one byte wanted, so nothing is owed and the late replies are left for the next command to
    // clear.
    const std::vector<uint8_t> forty(40, 1);
    const Case cases[] = {
        {"OwedThenWrite", 40, forty, {}, Next::Write},
        {"OwedThenRead", 40, forty, {}, Next::Read},
        {"OwedThenProbe", 40, forty, {}, Next::Probe},
        {"LateThenWrite", 2, {}, {0}, Next::Write},
        {"LateThenRead", 2, {}, {2}, Next::Read},
        {"LateThenProbe", 2, {}, {0}, Next::Probe},
        {"TooMuchThenLate", 1, std::vector<uint8_t>(32, 2), {2, 2}, Next::Read},
    };
    for (const Case& c : cases) {
        ScriptedLibrary lib;
        I2CAdapter adapter{lib.Functions()};
        adapter.handle = lib.Handle(0);
        adapter.slaveAddress = 0xA0;
        for (uint8_t carries : c.replyCarries) {
            // 0xEE marks a stale reply. If one reached the next command, the checks of its data or
            // its first byte would fail.
            lib.replies.push_back({{0x03, carries, 0xEE}, -1});
        }
        EXPECT_EQ(adapter.ReadTransfer(c.readCount), TransferResult::ReadFailed) << c.name;
        for (uint8_t carries : c.arrivingLate) {
            lib.replies.push_back({{0x03, carries, 0xEE}, -1});
        }
        // Forgets the calls of the failed read, so the time-outs counted below belong to the next
        // command alone.
        lib.calls.clear();
        switch (c.next) {
            case Next::Write:
                // The command's own reply goes into answers and not into replies, as emptying the
                // pipe would otherwise swallow it together with the stale ones.
                lib.answers.push_back({{{0x02, 0x00}, -1}});
                adapter.byteCount = 2;
                ASSERT_EQ(adapter.WriteTransfer(), TransferResult::Ok) << c.name;
                EXPECT_EQ(adapter.replies[0][0], 0x02) << c.name;
                break;
            case Next::Read:
                lib.answers.push_back({{{0x03, 2, 0x12, 0x34}, -1}});
                ASSERT_EQ(adapter.ReadTransfer(2), TransferResult::Ok) << c.name;
                EXPECT_EQ(adapter.replies[0][2], 0x12) << c.name;
                break;
            case Next::Probe: {
                lib.answerProbes = true;
                // The script is indexed by the 7-bit address, while ProbeBus reports the shifted
                // one, hence 0xA0 below.
                lib.probeAnswers[0x50] = 0x01;
                FoundAddresses found{};
                ASSERT_EQ(adapter.ProbeBus(found), 1) << c.name;
                EXPECT_EQ(found[0], 0xA0) << c.name;
                break;
            }
        }
        // The pipe is emptied with a short time-out, then the usual one is back.
        const auto timeouts = lib.Calls("set_timeout");
        // Exactly one change and one restoration. Without the second, later reads would run with
        // the short time-out. For set_timeout calls the recorder keeps the value in its pipe
        // field.
        ASSERT_EQ(timeouts.size(), 2u) << c.name;
        EXPECT_EQ(timeouts[0].pipe, kDrainTimeoutMs) << c.name;
        EXPECT_EQ(timeouts[1].pipe, kReadTimeoutMs) << c.name;
        EXPECT_TRUE(lib.replies.empty()) << c.name;
    }
}

TEST(StaleReplies, DrainingIsBoundedAndOnlyFollowsAFailure) {
    ScriptedLibrary lib;
    I2CAdapter adapter{lib.Functions()};
    adapter.handle = lib.Handle(0);
    // An adapter that streams empty replies never leaves the pipe empty.
    for (int i = 0; i < 3 * kMaxDrainedReplies; ++i) {
        // Three times the limit, so that enough empty replies remain after the failed read for the
        // next command to reach the limit of its draining.
        lib.replies.push_back({{0x03, 0}, -1});
    }
    EXPECT_EQ(adapter.ReadTransfer(4), TransferResult::ReadFailed);
    lib.calls.clear();
    adapter.byteCount = 1;
    adapter.WriteTransfer();
    // Draining gives up at its limit, and the extra read is the one for the reply to the single
    // report. Without the limit, an adapter that streams replies would hold the command forever.
    EXPECT_EQ(lib.Calls("read").size(), static_cast<size_t>(kMaxDrainedReplies) + 1);
    EXPECT_EQ(lib.Calls("set_timeout").size(), 2u);

    // After a success nothing extra is called.
    lib.replies.clear();
    lib.answers.push_back({{{0x02, 0x00}, -1}});
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    lib.answers.push_back({{{0x03, 1, 0x55}, -1}});
    lib.calls.clear();
    EXPECT_EQ(adapter.ReadTransfer(1), TransferResult::Ok);
    // No set_timeout and no second read appear, so the pipe is emptied only when the transfer
    // before has failed.
    EXPECT_EQ(lib.Ops(), (std::vector<std::string>{"product_id", "product_id", "write", "read"}));
}

// Even a count of 0 sends a request and takes its reply. Skipping that read would leave the reply
// in the pipe for the next command.
TEST_F(AdapterTest, ReadOfZeroBytesTakesOneEmptyReply) {
    Hold(kQuorvexM);
    Reply({0x03, 0});
    EXPECT_EQ(adapter.ReadTransfer(0), TransferResult::Ok);
    EXPECT_EQ(adapter.replyCount, 1);
}

TEST_F(AdapterTest, ReadWithoutAdapterChangesNothing) {
    // The replies of an earlier transfer must survive, count and content, because the method
    // returns before touching anything.
    adapter.replyCount = 2;
    adapter.replies[0][1] = 0x33;
    EXPECT_EQ(adapter.ReadTransfer(4), TransferResult::NoAdapter);
    EXPECT_EQ(adapter.replyCount, 2);
    EXPECT_EQ(adapter.replies[0][1], 0x33);
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(AdapterTest, ProbeCoversEveryAddressAndKeepsGoingPastFailures) {
    Hold(kQuorvexM);
    lib.answerProbes = true;
    lib.probeAnswers[0x20] = 0x01;
    lib.probeAnswers[0x50] = 0x80;  // any nonzero byte counts
    lib.probeAnswers[0x7F] = 0x01;
    // Writes are counted from 0 but probes start at address 1, so write 0x2F carries the probe of
    // address 0x30. That address is scripted to answer, yet must be missing from the result.
    lib.failWriteAt = 0x30 - 1;  // address 0x30's probe is not written
    lib.probeAnswers[0x30] = 0x01;
    // Probing has its own result in found, so the count of the last transfer must stay at 5.
    adapter.replyCount = 5;

    FoundAddresses found{};
    EXPECT_EQ(adapter.ProbeBus(found), 3);
    // Addresses come out in ascending order and shifted: 0x20 as 0x40, 0x50 as 0xA0 and 0x7F as
    // 0xFE.
    EXPECT_EQ(found[0], 0x40);
    EXPECT_EQ(found[1], 0xA0);
    EXPECT_EQ(found[2], 0xFE);
    EXPECT_EQ(adapter.replyCount, 5);

    const auto writes = lib.Calls("write");
    ASSERT_EQ(writes.size(), 127u);
    // The probe is a request to read two bytes. The addresses run from 1 to 127, and address 0 is
    // left out. Unlike ReadTransfer, the probe sends the address with its lowest bit clear.
    for (size_t i = 0; i < writes.size(); ++i) {
        std::vector<uint8_t> expected(64, 0);
        expected[0] = 0x03;
        expected[1] = 0x02;
        expected[2] = static_cast<uint8_t>((i + 1) * 2);
        ASSERT_EQ(writes[i].bytes, expected) << i;
    }
    // One read fewer than writes: the probe that could not be written isn't waited for, and the
    // scan goes on with the next address.
    EXPECT_EQ(lib.Calls("read").size(), 126u);
}

TEST_F(AdapterTest, ProbeWithoutAdapterMakesNoCall) {
    FoundAddresses found{};
    EXPECT_EQ(adapter.ProbeBus(found), 0);
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(AdapterTest, EnableAndDisableReports) {
    // These calls take the function table and the handle as arguments, so they work while the
    // adapter object holds no handle.
    I2CAdapter::EnableI2C(lib.Functions(), lib.Handle(0), SpeedCodeAt(0));
    I2CAdapter::DisableI2C(lib.Functions(), lib.Handle(0));
    const auto writes = lib.Calls("write");
    ASSERT_EQ(writes.size(), 2u);
    std::vector<uint8_t> enable(64, 0);
    enable[0] = 0x01;
    enable[1] = 0x01;
    // The speed code for list position 0. Byte 1 switches the bus on with 1 and off with 0, and
    // the disable report needs no speed.
    enable[2] = 3;
    std::vector<uint8_t> disable(64, 0);
    disable[0] = 0x01;
    for (const auto& w : writes) {
        EXPECT_EQ(w.pipe, 2u);
        EXPECT_EQ(w.length, 64u);
        EXPECT_EQ(w.handle, lib.Handle(0));
    }
    EXPECT_EQ(writes[0].bytes, enable);
    EXPECT_EQ(writes[1].bytes, disable);
    // Neither report waits for a reply, unlike those of a write transfer.
    EXPECT_TRUE(lib.Calls("read").empty());
}

// The code isn't the position itself: position 0 stands for code 3, and only 1 and 4 differ by
// less. A position outside the list gives 0, the same code as position 2, so the result can't be
// used to detect a bad position.
TEST(SpeedCode, ByListPosition) {
    const int codes[] = {3, 2, 0, 1, 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(SpeedCodeAt(i), codes[i]) << i;
    }
    EXPECT_EQ(SpeedCodeAt(-1), 0);
    EXPECT_EQ(SpeedCodeAt(5), 0);
}

}  // namespace
