// The i2c-dev device library over in-memory buses: the reports of the adapter
// protocol carried out as kernel requests, and what a scan may and may not touch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <linux/i2c.h>

#include "MemoryI2cKernel.h"
#include "RecordingMessages.h"
#include "connection/MemoryDeviceDialog.h"
#include "device/I2CAdapter.h"
#include "i2cdev/I2cDevLibrary.h"
#include "launch/LibraryChoice.h"

namespace {

using Spec = MemoryI2cKernel::BusSpec;

// Byte i holds i * 7 + 1, cut to eight bits, so neighbouring bytes differ and a read from the
// wrong offset shows: 0x10 holds 0x71 and 0x11 holds 0x78. The pattern starts again after 256
// bytes, so 0x100 holds 0x01 just as 0x00 does.
sim::SlaveConfig Eeprom(uint8_t address, uint32_t size = 4096) {
    sim::SlaveConfig slave;
    slave.address = address;
    slave.size = size;
    for (uint32_t i = 0; i < size; ++i) {
        slave.data.push_back(static_cast<uint8_t>(i * 7 + 1));
    }
    return slave;
}

// One bus opened and switched on, driven through I2CAdapter as the program does.
class I2cDev : public ::testing::Test {
protected:
    // The library is never handed the kernel: constructing one is enough to put it behind the
    // library's calls. The old one is therefore destroyed first, since a plain assignment would
    // build the new one while the old still stood. A failed ASSERT here leaves only this function,
    // not the test that called it.
    void Connect(std::vector<Spec> specs) {
        kernel.reset();
        kernel = std::make_unique<MemoryI2cKernel>(std::move(specs));
        first = lib.openAll();
        ASSERT_NE(first, nullptr);
        adapter.handle = first;
        lib.setTimeout(first, kReadTimeoutMs);
        I2CAdapter::EnableI2C(lib, first, 0);
        // Drops the requests made by opening and enabling, so a test counts only its own.
        kernel->requests.clear();
    }
    // Runs before the fixture's members are destroyed, so the kernel is still there when the bus
    // is closed. It leaves first as it is: a test that calls it by hand must set first to nullptr
    // or connect again, or the framework's own call would close the same handle twice.
    void TearDown() override {
        if (first != nullptr) {
            I2CAdapter::DisableI2C(lib, first);
            lib.closeAll(first);
        }
    }

    const QvxFunctions& lib = I2cDevFunctions();
    std::unique_ptr<MemoryI2cKernel> kernel;
    QvxHandle first = nullptr;
    I2CAdapter adapter{I2cDevFunctions()};
};

// A bus that offers fewer functions finds fewer slaves, because an address whose probe is not
// offered is skipped rather than probed another way. Claimed addresses are reported in each case,
// even 0x49 and 0x51, which have no slave, because they are answered without a probe.
TEST_F(I2cDev, ScanProbesAsI2cdetectDoes) {
    struct Case {
        const char* name;
        unsigned long functions;
        std::vector<uint8_t> found;  // 8-bit address bytes
    };
    // The addresses found are the 7-bit ones shifted left: 0x20 gives 0x40, 0x35 gives 0x6A, 0x50
    // gives 0xA0. Without quick write 0x20 is lost, without receive byte 0x35 and 0x50 are, and
    // with neither only the claimed 0x48, 0x49 and 0x51 remain.
    const Case cases[] = {
        {"AllProbes", MemoryI2cKernel::kAllFunctions, {0x40, 0x6A, 0x90, 0x92, 0xA0, 0xA2}},
        {"NoQuickWrite", I2C_FUNC_I2C | I2C_FUNC_SMBUS_READ_BYTE, {0x6A, 0x90, 0x92, 0xA0, 0xA2}},
        {"NoReceiveByte", I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK, {0x40, 0x90, 0x92, 0xA2}},
        {"PlainI2cOnly", I2C_FUNC_I2C, {0x90, 0x92, 0xA2}},
    };
    for (const Case& c : cases) {
        // 0x20 an expander, 0x35 in the write-protect range, 0x50 an EEPROM,
        // 0x48 and 0x49 claimed by drivers (0x49 with nothing behind it), 0x51
        // claimed too; slaves on the reserved 0x01 and 0x78 as well.
        Spec bus{"/dev/i2c-1",
                 {Eeprom(0x50, 256), Eeprom(0x20, 1), Eeprom(0x48, 2), Eeprom(0x01, 1),
                  Eeprom(0x05, 1), Eeprom(0x78, 1), Eeprom(0x35, 1)},
                 {0x48, 0x49, 0x51},
                 c.functions};
        Connect({bus});
        FoundAddresses found{};
        const uint8_t count = adapter.ProbeBus(found);
        // Only the first count entries of the fixed-size array are results.
        const std::vector<uint8_t> got(found.begin(), found.begin() + count);
        const std::vector<uint8_t>& expected = c.found;
        EXPECT_EQ(got, expected) << c.name;
        // The slaves at 0x01, 0x05 and 0x78 would answer if asked, so their absence from the
        // result comes from not being probed. A funcs request asks about the bus itself, so its
        // address means nothing and is passed over.
        for (const auto& r : kernel->requests) {
            // As i2cdetect without -a: 0x08-0x77 only.
            EXPECT_FALSE(r.kind != "funcs" && (r.address < 0x08 || r.address >= 0x78))
                << c.name << " touched a reserved " << int(r.address);
        }
        for (const auto& r : kernel->Traffic()) {
            // These ranges are read because a quick write is a write with no data, which some
            // EEPROMs and their write-protect registers can take as a command. Elsewhere a quick
            // write is used, since a read can disturb chips that are only meant to be written.
            const bool readRange = (r.address >= 0x30 && r.address <= 0x37) ||
                                   (r.address >= 0x50 && r.address <= 0x5F);
            EXPECT_EQ(r.kind, readRange ? "receive" : "quick") << c.name << " " << int(r.address);
            EXPECT_FALSE(r.address == 0x48 || r.address == 0x49 || r.address == 0x51)
                << c.name << " touched a claimed address";
        }
        TearDown();
        // After the last case the framework calls TearDown once more, and the null handle makes
        // that call do nothing.
        first = nullptr;
    }
}

// The adapter protocol has to split a long write into reports, but a slave must see one message
// with one stop, or an EEPROM would take the start of the second part as a new memory address.
// Each report gets its own reply, while the kernel gets a single request.
TEST_F(I2cDev, WriteOverSeveralReportsIsOneMessage) {
    Connect({{"/dev/i2c-0", {Eeprom(0x50)}}});
    adapter.slaveAddress = 0xA0;
    adapter.byteCount = 1 + 130;  // two address bytes and 128 data bytes: three reports
    for (int i = 1; i <= 130; ++i) {
        // Slot 0 is left for the slave address, so filling starts at 1. Slots 1 and 2 form the
        // memory address 0x0100, and each later slot holds its own index.
        adapter.writeBuffer[static_cast<size_t>(i)] = static_cast<uint8_t>(i == 1   ? 0x01
                                                                           : i == 2 ? 0x00
                                                                                    : i);
    }
    ASSERT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    ASSERT_EQ(adapter.replyCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(adapter.replies[static_cast<size_t>(i)][1], 0x00) << i;
    }
    const auto traffic = kernel->Traffic();
    ASSERT_EQ(traffic.size(), 1u);
    EXPECT_EQ(traffic[0].kind, "write");
    EXPECT_EQ(traffic[0].address, 0x50);
    // The slave address byte is counted in byteCount but is not part of the kernel message, so 131
    // becomes 130.
    EXPECT_EQ(traffic[0].length, 130u);
    const auto& memory = kernel->SlaveAt(0, 0x50)->Memory();
    // The first data byte came from slot 3 and the last from slot 130, which lands at 0x100 + 130
    // - 3 = 0x17F. The pattern there was 0x01 and 0x7A before, so neither value can be a leftover.
    EXPECT_EQ(memory[0x100], 3);
    EXPECT_EQ(memory[0x100 + 127], 130);
}

// The sizes sit on the edges of a reply: 1 and 62 bytes fit in one, 63 needs a second for its last
// byte, and 1984 fills 32 exactly. However many replies carry the data, the bus sees one read of n
// bytes.
TEST_F(I2cDev, ReadsComeBackInRepliesOf62) {
    for (const int n : {1, 62, 63, 1984}) {
        Connect({{"/dev/i2c-0", {Eeprom(0x50)}}});
        adapter.slaveAddress = 0xA0;
        // The result counts the slave address too, hence 3 for two bytes. The write only sets the
        // EEPROM's address pointer to 0x0010, from which the read then goes on.
        ASSERT_EQ(adapter.ParseHexBytes("00 10", " "), 3);
        ASSERT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
        ASSERT_EQ(adapter.ReadTransfer(n), TransferResult::Ok) << n;
        EXPECT_EQ(adapter.replyCount, (n + 61) / 62) << n;
        int offset = 0;
        for (int r = 0; r < adapter.replyCount; ++r) {
            const ReportSlot& reply = adapter.replies[static_cast<size_t>(r)];
            EXPECT_EQ(reply[0], 0x03);
            // Byte 1 of a reply is its number of data bytes, which start at byte 2. offset runs on
            // across the replies, so a byte lost or repeated at a reply's edge shifts all that
            // follow and fails the comparison.
            for (int i = 0; i < reply[1]; ++i, ++offset) {
                ASSERT_EQ(reply[static_cast<size_t>(2 + i)],
                          static_cast<uint8_t>((0x10 + offset) * 7 + 1))
                    << n << " byte " << offset;
            }
        }
        EXPECT_EQ(offset, n);
        const auto traffic = kernel->Traffic();
        ASSERT_EQ(traffic.size(), 2u);
        EXPECT_EQ(traffic[1].kind, "read");
        EXPECT_EQ(traffic[1].length, static_cast<uint32_t>(n));
        TearDown();
        first = nullptr;
    }
}

TEST_F(I2cDev, RefusedTransfersAnswerTheErrorFlag) {
    struct Case {
        const char* name;
        Spec bus;
        uint8_t address;  // 8-bit
        bool force;
        size_t traffic;
    };
    // Only a missing slave costs traffic: the write and the read are both tried and go
    // unacknowledged. A claimed address, or a bus without plain I2C transfers, is refused before
    // anything is sent.
    const Case cases[] = {
        {"NoSlave", {"/dev/i2c-0", {Eeprom(0x50)}}, 0xA4, false, 2},
        {"Claimed", {"/dev/i2c-0", {Eeprom(0x50)}, {0x50}}, 0xA0, false, 0},
        {"SmbusOnlyBus",
         {"/dev/i2c-0", {Eeprom(0x50)}, {}, I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_READ_BYTE},
         0xA0,
         false,
         0},
    };
    for (const Case& c : cases) {
        Connect({c.bus});
        adapter.slaveAddress = c.address;
        ASSERT_EQ(adapter.ParseHexBytes("00", " "), 2);
        // Ok means only that the reports went out and replies came back. The refusal itself is the
        // 0x80 in the reply's second byte, which a caller must look at after a write, whereas
        // ReadTransfer turns it into DeviceError.
        EXPECT_EQ(adapter.WriteTransfer(), TransferResult::Ok) << c.name;
        EXPECT_EQ(adapter.replies[0][1], 0x80) << c.name << ": write";
        EXPECT_EQ(adapter.ReadTransfer(2), TransferResult::DeviceError) << c.name << ": read";
        EXPECT_EQ(kernel->Traffic().size(), c.traffic) << c.name;
        TearDown();
        first = nullptr;
    }

    // Forced, a claimed address is written and read.
    setenv("TALBUS_I2C_FORCE", "1", 1);
    Connect({{"/dev/i2c-0", {Eeprom(0x50)}, {0x50}}});
    // The variable is already gone when the transfers run and they still go through, so it takes
    // effect while the bus is being connected.
    unsetenv("TALBUS_I2C_FORCE");
    adapter.slaveAddress = 0xA0;
    ASSERT_EQ(adapter.ParseHexBytes("00", " "), 2);
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    EXPECT_EQ(adapter.replies[0][1], 0x00);
    EXPECT_EQ(adapter.ReadTransfer(2), TransferResult::Ok);
    EXPECT_EQ(kernel->Traffic().size(), 2u);
}

// The library's combined transfer: every message in one I2C_RDWR; a claimed
// address refused without traffic; on an SMBus-only bus what SMBus makes the
// same on the wire, anything else refused saying so.
TEST_F(I2cDev, MessagesMakeOneCombinedTransfer) {
    std::vector<uint8_t> pointer48{0x10}, read48(2), pointer50{0x01, 0x00}, read50(4);
    // Each call builds fresh messages that point into the four buffers above, so those buffers
    // must outlive them and must not be reallocated while messages are in use.
    const auto messages = [&] {
        return std::vector<QvxMessage>{{0x48, 0, 1, pointer48.data()},
                                       {0x48, QVX_MESSAGE_READ, 2, read48.data()},
                                       {0x50, 0, 2, pointer50.data()},
                                       {0x50, QVX_MESSAGE_READ, 4, read50.data()}};
    };
    ASSERT_NE(lib.transfer, nullptr);
    Connect({{"/dev/i2c-0", {Eeprom(0x48, 256), Eeprom(0x50)}}});
    std::vector<QvxMessage> four = messages();
    QvxTransferStatus status{};
    EXPECT_EQ(lib.transfer(first, four.data(), 4, &status), 4u);
    // 0x10 * 7 + 1 is 113 and fits a byte. The values for 0x100 and up start at 1793, so they need
    // a cast inside the braces, giving 1, 8, 15 and 22.
    EXPECT_EQ(read48, (std::vector<uint8_t>{0x10 * 7 + 1, 0x11 * 7 + 1}));
    EXPECT_EQ(read50,
              (std::vector<uint8_t>{
                  static_cast<uint8_t>(0x100 * 7 + 1), static_cast<uint8_t>(0x101 * 7 + 1),
                  static_cast<uint8_t>(0x102 * 7 + 1), static_cast<uint8_t>(0x103 * 7 + 1)}));
    const auto traffic = kernel->Traffic();
    ASSERT_EQ(traffic.size(), 4u);
    // An equal transfer number shows that the messages went down in one request, with no stop
    // between them where another master could step in.
    for (const auto& request : traffic) {
        EXPECT_EQ(request.transfer, traffic[0].transfer);
    }

    struct Refused {
        const char* name;
        Spec bus;
        uint32_t count;
        QvxTransferStatus status;
        size_t traffic;
    };
    const unsigned long smbus = I2C_FUNC_SMBUS_READ_WORD_DATA | I2C_FUNC_SMBUS_QUICK;
    // Absent: the two messages to 0x48 go out and the third finds nobody, so three are seen on the
    // bus, but the kernel does not say which failed, hence QVX_UNKNOWN. Claimed: message 2 is the
    // first to 0x50, and it stops the whole transfer before even the free 0x48 is touched.
    // SmbusOnly: no kernel call fails, so error stays 0.
    for (const Refused& c : std::vector<Refused>{
             {"Absent",
              {"/dev/i2c-0", {Eeprom(0x48, 256)}},
              4,
              {QVX_UNKNOWN, QVX_UNKNOWN, 0x80, 0, ENXIO},
              3},
             {"Claimed",
              {"/dev/i2c-0", {Eeprom(0x48, 256), Eeprom(0x50)}, {0x50}},
              4,
              {2, 0, 0x80, 0x01, EBUSY},
              0},
             {"SmbusOnly",
              {"/dev/i2c-0", {Eeprom(0x48, 256), Eeprom(0x50)}, {}, smbus},
              4,
              {0, 0, 0x80, 0x02, 0},
              0},
         }) {
        // Closes the bus left open by the step before. The last case stays connected for the check
        // after the loop.
        TearDown();
        Connect({c.bus});
        std::vector<QvxMessage> again = messages();
        QvxTransferStatus said{};
        EXPECT_EQ(lib.transfer(first, again.data(), c.count, &said), 0u) << c.name;
        EXPECT_EQ(said.failed, c.status.failed) << c.name;
        EXPECT_EQ(said.taken, c.status.taken) << c.name;
        EXPECT_EQ(said.status, c.status.status) << c.name;
        EXPECT_EQ(said.reason, c.status.reason) << c.name;
        EXPECT_EQ(said.error, c.status.error) << c.name;  // the kernel's errno, unchanged
        EXPECT_EQ(kernel->Traffic().size(), c.traffic) << c.name;
    }
    // SMBus makes a register's word read: the write of its number, the read.
    std::vector<QvxMessage> two = messages();
    // Clears the earlier result so that the comparison below proves a new read. The size does not
    // change, so the storage stays put and the pointers already held by two remain valid.
    read48.assign(2, 0);
    // Still on the SMBus-only bus of the loop's last case, so a case added after it would change
    // what is tested here. A one-byte write followed by a two-byte read has the same form on the
    // wire as an SMBus word read, low byte first.
    EXPECT_EQ(lib.transfer(first, two.data(), 2, &status), 2u);
    ASSERT_EQ(kernel->requests.empty() ? "" : kernel->requests.back().kind, "read-word-data");
    EXPECT_EQ(read48, (std::vector<uint8_t>{0x10 * 7 + 1, 0x11 * 7 + 1}));
}

// A capture holds what reached the bus: the probes of 0x08-0x77, not the
// reserved addresses nor one a driver holds, which are answered without traffic.
TEST_F(I2cDev, ACaptureHoldsOnlyTheProbesThatReachedTheBus) {
    Connect({{"/dev/i2c-0", {Eeprom(0x50, 256)}, {0x48}}});
    std::vector<CapturedMessage> captured;
    // The callback refers to a local vector that is gone by the time TearDown runs, which works
    // because TearDown calls the library directly and starts no transfer on the adapter.
    adapter.captured = [&](CapturedMessage message) { captured.push_back(std::move(message)); };
    adapter.Scan();
    // 0x08 to 0x77 are 112 addresses, less the claimed 0x48: 111. Probes that nobody answered are
    // captured as well.
    ASSERT_EQ(captured.size(), size_t{0x77 - 0x08 + 1 - 1});
    EXPECT_EQ(captured.front().bytes, (std::vector<uint8_t>{0x08 << 1}));
    EXPECT_EQ(captured.back().bytes, (std::vector<uint8_t>{0x77 << 1}));
    for (const CapturedMessage& message : captured) {
        EXPECT_NE(message.bytes[0], 0x48 << 1);
        // This holds even in the ranges that the library probes by reading: the capture does not
        // mark those probes as reads.
        EXPECT_FALSE(message.read);
    }
}

TEST_F(I2cDev, ABusThatFailsGivesNoReplyAndCanBeReconnected) {
    Connect({{"/dev/i2c-0", {Eeprom(0x50)}}});
    adapter.slaveAddress = 0xA0;
    ASSERT_EQ(adapter.ParseHexBytes("00", " "), 2);
    kernel->failAfter = 0;  // the bridge is unplugged
    // The report with the write is accepted, and the failure shows only when its reply is awaited,
    // hence ReadFailed for a write. Afterwards the adapter knows the bus is gone and gives up
    // before sending, hence WriteFailed for the read below.
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::ReadFailed);
    EXPECT_TRUE(adapter.Gone());
    // Known gone: nothing more reaches the library's bus.
    const size_t requests = kernel->requests.size();
    EXPECT_EQ(adapter.ReadTransfer(2), TransferResult::WriteFailed);
    FoundAddresses found{};
    EXPECT_EQ(adapter.ProbeBus(found), 0);
    EXPECT_EQ(kernel->requests.size(), requests);

    // Disconnect, plug in again, Connect.
    I2CAdapter::DisableI2C(lib, first);
    EXPECT_EQ(lib.closeAll(first), 1u);
    EXPECT_EQ(kernel->openDescriptors, 0);
    kernel->failAfter = -1;
    first = lib.openAll();
    ASSERT_NE(first, nullptr);
    // Attach, unlike setting handle alone, is the step after which the adapter no longer counts as
    // gone. The bytes parsed before the failure are still in its buffer, so the write below needs
    // no new parsing.
    adapter.Attach(first);
    I2CAdapter::EnableI2C(lib, first, 0);
    EXPECT_FALSE(adapter.Gone());
    EXPECT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    EXPECT_EQ(adapter.ReadTransfer(2), TransferResult::Ok);
}

TEST(I2cDevBuses, ListingOpeningAndSerials) {
    MemoryI2cKernel kernel({{"/dev/i2c-0"},
                            {"/dev/i2c-1", {}, {}, MemoryI2cKernel::kAllFunctions, -EACCES},
                            {"/dev/i2c-10"},
                            {"/dev/i2c-bridge-long"}});
    const QvxFunctions& lib = I2cDevFunctions();
    const QvxHandle first = lib.openAll();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(lib.deviceCount(), 3u);  // the bus that cannot be opened is left out
    std::vector<std::string> serials;
    // Devices are numbered from 1. A serial has room for 9 characters, so the long bridge name is
    // replaced by the short bus-1 instead of being cut.
    for (uint32_t n = 1; n <= 3; ++n) {
        const QvxHandle h = lib.deviceAt(n);
        uint16_t units[64] = {};
        EXPECT_LE(lib.serial(h, units), 9u);
        serials.push_back(SerialToUtf8(units, 10));
        EXPECT_EQ(lib.productId(h), 0x1506u);
        EXPECT_EQ(lib.revision(h), 1u);
    }
    EXPECT_EQ(serials, (std::vector<std::string>{"i2c-0", "i2c-10", "bus-1"}));

    // Searching again keeps the open ones and finds one plugged in meanwhile.
    const QvxHandle second = lib.deviceAt(2);
    kernel.AddBus({"/dev/i2c-5"});
    EXPECT_EQ(lib.openAll(), first);
    ASSERT_EQ(lib.deviceCount(), 4u);
    EXPECT_EQ(lib.deviceAt(2), second);
    uint16_t added[64] = {};
    // The new bus goes to the end, behind i2c-10, rather than into its sorted place, so positions
    // already given out keep their handles.
    lib.serial(lib.deviceAt(4), added);
    EXPECT_EQ(SerialToUtf8(added, 10), "i2c-5");
    // One call closes all four buses through the first handle. The result is 1 all the same, so it
    // tells success and is not a count.
    EXPECT_EQ(lib.closeAll(first), 1u);
    EXPECT_EQ(kernel.openDescriptors, 0);
    EXPECT_EQ(lib.deviceCount(), 0u);

    // Only i2c-dev nodes are buses, and one bus is listed once, whatever the path.
    MemoryI2cKernel::BusSpec notChar{"/dev/null"};
    notChar.charDevice = false;
    MemoryI2cKernel::BusSpec noFuncs{"/dev/tty0"};
    noFuncs.answersFuncs = false;
    MemoryI2cKernel::BusSpec same{"/dev/./i2c-0"};
    same.device = 1000;  // /dev/i2c-0's own number
    kernel.AddBus(notChar);
    kernel.AddBus(noFuncs);
    kernel.AddBus(same);
    // The four paths come down to one bus: /dev/null is no character device here, /dev/tty0 does
    // not answer the functions request, and the last path has the same device number as the first.
    setenv("TALBUS_I2C_BUSES", "/dev/i2c-0,/dev/null,/dev/tty0,/dev/./i2c-0", 1);
    const QvxHandle only = lib.openAll();
    EXPECT_EQ(lib.deviceCount(), 1u);
    lib.closeAll(only);
    EXPECT_EQ(kernel.openDescriptors, 0);
    // Only EXPECT is used while the variable is set. A failed ASSERT would return early and leave
    // it set for the tests that follow.
    unsetenv("TALBUS_I2C_BUSES");

    // TALBUS_I2C_BUSES chooses the buses and their order.
    setenv("TALBUS_I2C_BUSES", "/dev/i2c-10, /dev/i2c-0,/dev/i2c-10", 1);
    const QvxHandle chosen = lib.openAll();
    unsetenv("TALBUS_I2C_BUSES");
    ASSERT_EQ(lib.deviceCount(), 2u);
    uint16_t units[64] = {};
    lib.serial(chosen, units);
    EXPECT_EQ(SerialToUtf8(units, 10), "i2c-10");
    lib.closeAll(chosen);
}

// The device list names each bus as the kernel does, escaped and short; the
// empty search and the status line speak of buses, not Quorvex models.
TEST(I2cDevBuses, EntriesByTheKernelsNames) {
    Spec named{"/dev/i2c-7"};
    named.adapterName = "CP2112 SMBus Bridge";
    Spec evil{"/dev/i2c-9"};
    // Printed raw, this name would clear a terminal, and its length would flood the list. The
    // entry must show the escape character as the four characters \x1B and cut the rest.
    evil.adapterName = "\x1b[2Jx" + std::string(100, 'n');
    MemoryI2cKernel kernel({named, {"/dev/i2c-8"}, evil});
    const LibraryChoice choice = LoadSource({SourceKind::LinuxBuses, {}});
    RecordingMessages messages;
    std::vector<std::string> entries;
    // The callback stands in for the user: it sees the filled dialog, picks an entry counted from
    // 0, and accepts by returning true. On acceptance the bus is left open and switched on, so the
    // test must disable and close it.
    const DeviceSelectionResult result = RunMemoryDeviceSelection(
        choice.library.Functions(), messages, -1,
        [&](MemoryDeviceDialog& dialog) {
            entries = dialog.devices;
            dialog.SelectDevice(0);
            return true;
        },
        choice.naming);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "i2c-7 (CP2112 SMBus Bridge)");
    EXPECT_EQ(entries[1], "i2c-8");
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(entries[2].rfind("i2c-9 (\\x1B[2Jxnnn", 0), 0u) << entries[2];
    EXPECT_LT(entries[2].size(), 70u);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.statusText, "I²C bus: i2c-7 (CP2112 SMBus Bridge)");
    I2CAdapter::DisableI2C(choice.library.Functions(), result.selectedHandle);
    choice.library.Functions().closeAll(result.openHandle);

    kernel.listNothing = true;
    RunMemoryDeviceSelection(
        choice.library.Functions(), messages, -1, [](MemoryDeviceDialog&) { return false; },
        choice.naming);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().text, "No I²C bus found.");
}

TEST(I2cDevBuses, WhyNoBusCanBeListed) {
    {
        // Each block has its own kernel, which is gone before the next block builds another. The
        // reason is worked out from the nodes as they are now, without opening the library first.
        MemoryI2cKernel none({});
        const std::string reason = i2cdev::NoBusReason();
        EXPECT_NE(reason.find("load the i2c-dev kernel module: modprobe i2c-dev"),
                  std::string::npos)
            << reason;
    }
    {
        MemoryI2cKernel refused({{"/dev/i2c-0", {}, {}, MemoryI2cKernel::kAllFunctions, -EACCES},
                                 {"/dev/i2c-1", {}, {}, MemoryI2cKernel::kAllFunctions, -EACCES}});
        const std::string reason = i2cdev::NoBusReason();
        EXPECT_NE(reason.find("/dev/i2c-0, /dev/i2c-1"), std::string::npos) << reason;
        EXPECT_NE(reason.find("group 'i2c'"), std::string::npos) << reason;
        EXPECT_NE(reason.find("usermod -aG i2c"), std::string::npos) << reason;
        EXPECT_NE(reason.find("udev rule"), std::string::npos) << reason;

        // The launch code says it once, beside the library it chose.
        LibraryOptions options;
        options.i2cDev = true;
        const LibraryChoice choice = ChooseLibrary(options);
        // Buses that cannot be opened are a notice and not an error: the library is still chosen,
        // and its openAll then returns null.
        EXPECT_TRUE(choice.error.empty());
        EXPECT_EQ(choice.notice, reason);
        EXPECT_EQ(choice.library.Functions().openAll(), nullptr);
    }
    {
        MemoryI2cKernel::BusSpec locked{
            "/dev/i2c-0", {}, {}, MemoryI2cKernel::kAllFunctions, -EACCES};
        locked.groupReadWrite = false;  // the group may only read: joining it is no help
        MemoryI2cKernel::BusSpec notChar{"/dev/null"};
        notChar.charDevice = false;
        MemoryI2cKernel kernel({locked, notChar});
        setenv("TALBUS_I2C_BUSES", "/dev/i2c-0,/dev/null", 1);
        const std::string reason = i2cdev::NoBusReason();
        unsetenv("TALBUS_I2C_BUSES");
        // The advice depends on the node's mode: joining the group is suggested only where the
        // group may read and write, while the udev rule is named in both cases.
        EXPECT_EQ(reason.find("group '"), std::string::npos) << reason;
        EXPECT_NE(reason.find("udev rule"), std::string::npos) << reason;
        EXPECT_NE(reason.find("/dev/null is not an I2C bus"), std::string::npos) << reason;
    }
    {
        MemoryI2cKernel fine({{"/dev/i2c-0"}});
        // One bus that can be opened is enough for an empty reason, which callers can take as
        // nothing to report.
        EXPECT_EQ(i2cdev::NoBusReason(), "");
    }
}

}  // namespace
