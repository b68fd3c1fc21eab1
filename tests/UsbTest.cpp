// The USB device library on an in-memory USB whose devices run the simulated
// adapter's firmware: the same scan, writes and reads as the bench, and what
// a real USB does to it (unplugged, silent, the wrong packets, no vendor ID).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "CliRun.h"
#include "SessionRun.h"
#include "UsbStandIn.h"
#include "bus/BusCommands.h"
#include "bus/MemoryBusForm.h"
#include "device/I2CAdapter.h"
#include "sim/SimBench.h"
#include "usb/UsbLibrary.h"

namespace {

constexpr uint16_t kVendor = 0x1D50;

constexpr const char* kBench =
    R"({"adapters": [{"product_id": "0x1506", "serial": "USB00001", "revision": "0x2010",
        "slaves": [{"address": "0x50", "size": 256, "page": 8, "data": "10 11 12 13"},
                   {"address": "0x48", "size": 8}]}]})";

sim::AdapterConfig Config() {
    const sim::BenchResult bench = sim::ParseBench(kBench, "usb bench");
    EXPECT_TRUE(bench.Ok()) << bench.error;
    return bench.bench.adapters.at(0);
}

class Usb : public ::testing::Test {
protected:
    void SetUp() override {
        usb::UsePort(&standIn);
        usb::SetVendor(kVendor);
    }
    void TearDown() override {
        usb::UsePort(nullptr);
        usb::SetVendor(std::nullopt);
    }
    UsbStandIn standIn;
    const QvxFunctions& lib = usb::Functions();
};

TEST_F(Usb, ScansWritesAndReadsAsTheBench) {
    standIn.Add(Config(), 1.0, kVendor);
    standIn.Add(Config(), 1.0, 0x1234);  // another vendor's: not an adapter here
    const QvxHandle first = lib.openAll();
    ASSERT_NE(first, nullptr) << usb::NoAdapterReason();
    EXPECT_EQ(lib.deviceCount(), 1u);
    EXPECT_EQ(lib.deviceAt(1), first);
    EXPECT_EQ(lib.deviceAt(0), nullptr);
    EXPECT_EQ(lib.deviceAt(2), nullptr);
    EXPECT_EQ(lib.productId(first), 0x1506u);
    EXPECT_EQ(lib.revision(first), 0x2010u);
    // Whatever the buffer held before: the serial, then its NUL.
    uint16_t serial[16];
    std::fill(std::begin(serial), std::end(serial), uint16_t{0xFFFF});
    ASSERT_EQ(lib.serial(first, serial), 8u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(serial), 9),
              std::u16string(u"USB00001\0", 9));

    I2CAdapter adapter(lib);
    adapter.handle = first;
    I2CAdapter::EnableI2C(lib, first, 0);
    const BusScan scan = adapter.Scan();
    ASSERT_EQ(scan.count, 2);
    EXPECT_EQ(scan.found[0], 0x90);
    EXPECT_EQ(scan.found[1], 0xA0);
    const uint8_t data[] = {0x00, 0xde, 0xad};
    EXPECT_TRUE(adapter.Write(0xA0, data).Taken());
    const BusWriteRead back = adapter.WriteRead(0xA0, std::vector<uint8_t>{0x00}, 4);
    ASSERT_EQ(back.read.result, TransferResult::Ok);
    EXPECT_EQ(back.read.replies[0][1], 4);
    EXPECT_EQ(back.read.replies[0][2], 0xde);
    EXPECT_EQ(back.read.replies[0][3], 0xad);
    EXPECT_EQ(back.read.replies[0][4], 0x12);
    I2CAdapter::DisableI2C(lib, first);
    EXPECT_EQ(lib.closeAll(first), 1u);
    EXPECT_EQ(lib.deviceCount(), 0u);
}

// Unplugged during a session: every call fails at once, never waits.
TEST_F(Usb, UnpluggedFailsEveryCallAtOnce) {
    UsbStandIn::Plugged& device = standIn.Add(Config(), 1.0, kVendor);
    const QvxHandle first = lib.openAll();
    ASSERT_NE(first, nullptr);
    lib.setTimeout(first, 5000);
    I2CAdapter adapter(lib);
    adapter.handle = first;
    I2CAdapter::EnableI2C(lib, first, 0);
    *device.unplugged = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(adapter.Write(0xA0, std::vector<uint8_t>{0x00}).Taken());
    EXPECT_NE(adapter.Read(0xA0, 4).result, TransferResult::Ok);
    const int moves = device.moves;
    uint8_t report[64] = {0x03};
    EXPECT_EQ(lib.write(first, 2, report, 64), 0u);
    EXPECT_EQ(lib.read(first, 2, report, 64), 0u);
    EXPECT_EQ(device.moves, moves) << "after the first failure nothing reaches the USB";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    lib.closeAll(first);
}

// A read nobody answers is a time-out: 0, as the other libraries give.
TEST_F(Usb, SilentReadTimesOut) {
    standIn.Add(Config(), 1.0, kVendor);
    const QvxHandle first = lib.openAll();
    ASSERT_NE(first, nullptr);
    lib.setTimeout(first, 20);
    uint8_t reply[64] = {};
    EXPECT_EQ(lib.read(first, 2, reply, 64), 0u);
    lib.closeAll(first);
}

// Reports are one transfer of the report size: another length is refused
// without a transfer, and a device whose packets cannot carry a report is not
// taken for an adapter; high-speed bulk packets of 512 bytes carry them.
TEST_F(Usb, PacketsOfAnotherSizeAreRefused) {
    UsbStandIn::Plugged& device = standIn.Add(Config(), 1.0, kVendor);
    const QvxHandle first = lib.openAll();
    ASSERT_NE(first, nullptr);
    uint8_t report[65] = {0x02};
    EXPECT_EQ(lib.write(first, 2, report, 63), 0u);
    EXPECT_EQ(lib.write(first, 2, report, 65), 0u);
    EXPECT_EQ(lib.read(first, 2, report, 32), 0u);
    EXPECT_EQ(lib.write(first, 5, report, 64), 0u) << "no such endpoint";
    EXPECT_EQ(device.moves, 0);
    lib.closeAll(first);

    UsbStandIn other;
    other.Add(Config(), 1.0, kVendor, usb::Transfer::Bulk, 32);
    usb::UsePort(&other);
    EXPECT_EQ(lib.openAll(), nullptr);
    EXPECT_NE(usb::NoAdapterReason().find("/dev/bus/usb/001/100: the packets of pipe 2 (32 "
                                          "bytes) cannot carry the 64-byte reports"),
              std::string::npos)
        << usb::NoAdapterReason();
    EXPECT_NE(usb::ProbeListing().find("Talbus would not use it: the packets"), std::string::npos);

    UsbStandIn highSpeed;
    highSpeed.Add(Config(), 1.0, kVendor, usb::Transfer::Bulk, 512);
    usb::UsePort(&highSpeed);
    const SessionRun run = RunSession(
        {"--usb", "--usb-vendor", "0x1D50", "select", "0xA0", "write", "00", "read", "4"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Read\t04\t10 11 12 13 \n"), std::string::npos) << run.out;
    usb::UsePort(&standIn);
}

// Every device that will not be used is named with why, also beside one
// that is; a vendor ID that is no number is said to be none.
TEST_F(Usb, EveryRefusedDeviceIsNamed) {
    standIn.Add(Config(), 1.0, kVendor);
    standIn.Add(Config(), 1.0, kVendor).claim = usb::Status::Busy;
    const std::string note = usb::SearchNote();
    EXPECT_NE(note.find("Quorvex over USB: not used:\n/dev/bus/usb/001/101: cannot claim its "
                        "interface 0: held by another program or driver"),
              std::string::npos)
        << note;
    EXPECT_NE(usb::ProbeListing().find("Talbus would not use it: cannot claim its interface 0"),
              std::string::npos)
        << usb::ProbeListing();
    const QvxHandle first = lib.openAll();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(lib.deviceCount(), 1u);
    lib.closeAll(first);

    usb::SetVendor(std::nullopt);
    setenv("TALBUS_USB_VENDOR", "vendor", 1);
    EXPECT_NE(usb::SearchNote().find("TALBUS_USB_VENDOR 'vendor' is no vendor ID"),
              std::string::npos)
        << usb::SearchNote();
    unsetenv("TALBUS_USB_VENDOR");
}

// No vendor ID is ever assumed: without one the search finds nothing and says
// how to name it; the probe lists the candidates of any vendor.
TEST_F(Usb, NoVendorIdNoAdapter) {
    standIn.Add(Config(), 1.0, kVendor, usb::Transfer::Bulk);
    usb::SetVendor(std::nullopt);
    EXPECT_EQ(lib.openAll(), nullptr);
    EXPECT_NE(usb::NoAdapterReason().find("--usb-vendor"), std::string::npos);
    const std::string probe = usb::ProbeListing();
    EXPECT_NE(probe.find("USB 0x1D50:0x1506 (QVX-H, release 0x2010) at /dev/bus/usb/001/100"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("endpoint 02 OUT bulk 64 bytes; endpoint 82 IN bulk 64 bytes"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("name its vendor with --usb-vendor 0x1D50"), std::string::npos) << probe;

    // A refused claim (no permission) names the node and the rule.
    usb::SetVendor(kVendor);
    standIn.devices[0].claim = usb::Status::Access;
    EXPECT_EQ(lib.openAll(), nullptr);
    EXPECT_NE(usb::NoAdapterReason().find("/dev/bus/usb/001/100: cannot claim its interface 0: "
                                          "permission denied; a udev rule gives access (the "
                                          "template /"),
              std::string::npos)
        << usb::NoAdapterReason();
    for (const char* text : {"0x1d50", "1D50", "0X1d50"}) {
        EXPECT_EQ(usb::ParseVendor(text).value_or(0), 0x1D50) << text;
    }
    for (const char* text : {"", "0x", "0x12345", "vendor", "-1"}) {
        EXPECT_FALSE(usb::ParseVendor(text)) << text;
    }
}

// The whole stack through --usb on the stand-in says, byte for byte, what it
// says on the simulated bench the stand-in runs: the scan, writes, reads,
// registers and a memory programmed and verified.
TEST_F(Usb, TalbusCliOverUsbDoesWhatTheBenchDoes) {
    const std::string folder = clirun::Folder("usb");
    clirun::Spit(folder + "/bench.json", kBench);
    std::string image(256, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 7);
    }
    clirun::Spit(folder + "/image.bin", image);
    const std::vector<std::string> commands = {"--adapter",  "0",
                                               "--memory",   "24C02",
                                               "select",     "0xA0",
                                               "write",      "00 de ad",
                                               "write",      "00",
                                               "read",       "3",
                                               "get",        "1 w",
                                               "mem-write",  folder + "/image.bin",
                                               "mem-verify", folder + "/image.bin",
                                               "select",     "0x90",
                                               "read",       "2",
                                               "map"};
    std::vector<std::string> onBench = {"--bench", folder + "/bench.json"};
    onBench.insert(onBench.end(), commands.begin(), commands.end());
    const SessionRun bench = RunSession(onBench);
    ASSERT_EQ(bench.status, 0) << bench.err;

    standIn.Add(Config(), 1.0, kVendor);
    std::vector<std::string> onUsb = {"--usb", "--usb-vendor", "0x1D50"};
    onUsb.insert(onUsb.end(), commands.begin(), commands.end());
    const SessionRun usb = RunSession(onUsb);
    EXPECT_EQ(usb.status, 0) << usb.err;
    EXPECT_EQ(usb.out, bench.out);
    EXPECT_EQ(usb.err, bench.err);
    EXPECT_NE(usb.out.find("Read\t03\tde ad 12 \n"), std::string::npos) << usb.out;
}

}  // namespace

namespace {

// An adapter that goes away mid-script ends the session once, whatever the
// source: the command that met it ends as it always does, one message says
// the adapter is gone, the script stops there, the status is 1.
TEST_F(Usb, AnAdapterThatGoesAwayEndsTheSessionOnce) {
    const std::string folder = clirun::Folder("gone");
    clirun::Spit(folder + "/failing.json",
                 R"({"time_scale": 0.01, "adapters": [{"product_id": "0x1506", "serial": "F1",
                     "faults": {"writes_before_failure": 140},
                     "slaves": [{"address": "0x50", "size": 256}]}]})");
    const std::vector<std::string> script = {"select", "0xA0",  "repeat", "1000", "read",
                                             "1",      "write", "00",     "end"};
    const auto run = [&](std::vector<std::string> source) {
        source.insert(source.end(), script.begin(), script.end());
        return RunSession(source);
    };
    UsbStandIn::Plugged& plugged = standIn.Add(Config(), 0.01, kVendor);
    plugged.unplugAfterMoves = 400;
    struct Case {
        const char* name;
        SessionRun run;
        const char* gone;
    };
    const Case cases[] = {
        {"bench", run({"--bench", folder + "/failing.json"}),
         "Error: The adapter QVX-H - F1 (Rev.: 0) is gone.\n"},
        {"usb", run({"--usb", "--usb-vendor", "0x1D50"}),
         "Error: The adapter QVX-H - USB00001 (Rev.: 2010) is gone.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run.status, 1) << c.name;
        const size_t gone = c.run.err.find(c.gone);
        ASSERT_NE(gone, std::string::npos) << c.name << "\n" << c.run.err;
        EXPECT_EQ(c.run.err.find("Error:", gone + 1), std::string::npos) << c.name << c.run.err;
        // Only the command that met it failed before.
        size_t failed = 0;
        for (size_t at = c.run.err.find("Error occurred"); at != std::string::npos;
             at = c.run.err.find("Error occurred", at + 1)) {
            ++failed;
        }
        EXPECT_LE(failed, 2u) << c.name << c.run.err;
    }
}

}  // namespace
