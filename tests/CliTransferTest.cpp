// transfer as i2ctransfer users write it, on kernel buses the tests control:
// one I2C_RDWR for every message, the reads printed as i2ctransfer -y prints
// them, the failures said with the address and the cause.
#include <gtest/gtest.h>

#include <linux/i2c.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "MemoryI2cKernel.h"
#include "SessionRun.h"
#include "bus/Capture.h"

namespace {

sim::SlaveConfig Counting(uint8_t address) {
    sim::SlaveConfig slave;
    slave.address = address;
    for (int i = 0; i < 256; ++i) {
        slave.data.push_back(static_cast<uint8_t>(i));
    }
    return slave;
}

MemoryI2cKernel::BusSpec Bus(unsigned long functions = MemoryI2cKernel::kAllFunctions,
                             std::set<uint8_t> claimed = {}) {
    return {"/dev/i2c-7", {Counting(0x48), Counting(0x50)}, std::move(claimed), functions};
}

std::vector<std::string> Args(std::vector<std::string> commands, bool quiet = true) {
    std::vector<std::string> args = {"--i2c-dev", "--adapter", "i2c-7", "--no-scan"};
    if (quiet) {
        args.push_back("-q");
    }
    args.insert(args.end(), commands.begin(), commands.end());
    return args;
}

}  // namespace

TEST(CliTransfer, MessagesGoAsOneI2cRdwrAndReadsPrintAsI2ctransferDoes) {
    MemoryI2cKernel kernel({Bus()});
    const SessionRun run = RunSession(Args({"transfer", "w1@0x48 0x10 r2 w1@0x50 0x00 r4"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0x10 0x11\n0x00 0x01 0x02 0x03\n");
    const auto wire = kernel.Traffic();
    ASSERT_EQ(wire.size(), 4u);
    for (const auto& request : wire) {
        EXPECT_EQ(request.transfer, wire[0].transfer);
    }
    EXPECT_EQ(wire[3].kind, "read");
    EXPECT_EQ(wire[3].address, 0x50);
    EXPECT_EQ(wire[3].length, 4u);

    // The log rows first, then the read lines.
    MemoryI2cKernel again({Bus()});
    const SessionRun logged = RunSession(Args({"transfer", "w1@0x48 0x10 r2"}, false));
    EXPECT_EQ(logged.out, "Write\tc2\t90 10 \nRead\t00\t\nRead\t02\t10 11 \n0x10 0x11\n");
}

TEST(CliTransfer, FailuresNameTheAddressAndTheCause) {
    struct Case {
        const char* name;
        MemoryI2cKernel::BusSpec bus;
        const char* text;
        int status;
        const char* error;
        size_t traffic;
    };
    const unsigned long smbus = I2C_FUNC_SMBUS_READ_BYTE_DATA | I2C_FUNC_SMBUS_QUICK;
    for (const Case& c : std::vector<Case>{
             {"Absent", Bus(), "w1@0x49 0x10 r2", 1, "Error: 0x49 did not acknowledge.\n", 1},
             {"AbsentAmongOthers", Bus(), "w1@0x48 0x10 r2@0x49", 1,
              "Error: A slave did not acknowledge (the bus does not say which of 0x48, 0x49).\n",
              2},
             {"Claimed", Bus(MemoryI2cKernel::kAllFunctions, {0x50}), "w1@0x48 0x00 r1@0x50", 1,
              "Error: 0x50 is in use by a kernel driver (set TALBUS_I2C_FORCE=1 to reach it "
              "anyway).\n",
              0},
             {"SmbusOnly", Bus(smbus), "w1@0x48 0x00 r1 r1", 1,
              "Error: i2c-7 cannot make I2C transfers (SMBus only).\n", 0},
             {"TooLong", Bus(), "r9000@0x48", 1,
              "Error: This transfer cannot be made: at most 8192 bytes in one message on this "
              "adapter.\n",
              0},
             {"Malformed", Bus(), "w2@0x48 0x10", 2,
              "transfer: the last write has 1 of its 2 bytes", 0},
         }) {
        MemoryI2cKernel kernel({c.bus});
        const SessionRun run = RunSession(Args({"transfer", c.text}));
        EXPECT_EQ(run.status, c.status) << c.name << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(kernel.Traffic().size(), c.traffic) << c.name;
    }
}

// expect compares the last read message of a transfer.
TEST(CliTransfer, ExpectComparesTheLastReadMessage) {
    MemoryI2cKernel kernel({Bus()});
    const SessionRun run = RunSession(Args({"transfer", "w1@0x48 0x10 r2 w1@0x50 0x20 r1", "expect",
                                            "20", "transfer", "r2@0x48", "expect", "00 00"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Checks: 1 passed, 1 failed"), std::string::npos) << run.err;
}

namespace {

uint32_t Native32(const std::string& file, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(file[at + static_cast<size_t>(i)]);
    }
    return value;
}

struct Record {
    uint8_t bus;
    uint32_t flags;
    std::string bytes;
};

// The records of a pcap file of link type 209, as Wireshark splits them.
std::vector<Record> Records(const std::string& file) {
    std::vector<Record> records;
    EXPECT_GE(file.size(), 24u);
    EXPECT_EQ(Native32(file, 0), 0xA1B2C3D4u);
    EXPECT_EQ(Native32(file, 20), 209u);
    for (size_t at = 24; at + 16 <= file.size();) {
        const uint32_t length = Native32(file, at + 8);
        EXPECT_EQ(length, Native32(file, at + 12));
        EXPECT_LE(at + 16 + length, file.size());
        EXPECT_GE(length, 5u);
        const std::string data = file.substr(at + 16, length);
        const uint32_t flags = static_cast<uint32_t>(static_cast<uint8_t>(data[1])) << 24 |
                               static_cast<uint32_t>(static_cast<uint8_t>(data[2])) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(data[3])) << 8 |
                               static_cast<uint8_t>(data[4]);
        records.push_back({static_cast<uint8_t>(data[0]), flags, data.substr(5)});
        at += 16 + length;
    }
    return records;
}

}  // namespace

// --pcap: every message that reached the bus, probes included, one record of
// LINKTYPE_I2C_LINUX each: the bus, the read flag, the address byte first.
TEST(CliCapture, EveryMessageThatReachedTheBusIsARecord) {
    const std::string folder = clirun::Folder("capture");
    const clirun::Result run = clirun::Run(
        folder, "--sim --adapter 0 -q --pcap c.pcap transfer 'w1@0x48 0x00 r2 w1@0x49 0x00'");
    EXPECT_EQ(run.status, 1) << run.err;  // 0x49 is absent
    const std::vector<Record> records = Records(clirun::Slurp(folder + "/c.pcap"));
    // The scan's 127 probes, writes of the address byte alone; then the
    // transfer: the write and the read made, the write refused at its address.
    ASSERT_EQ(records.size(), 127u + 3u);
    for (size_t i = 0; i < 127; ++i) {
        EXPECT_EQ(records[i].bytes, std::string(1, static_cast<char>((i + 1) * 2))) << i;
        EXPECT_EQ(records[i].flags, 0u);
        EXPECT_EQ(records[i].bus, 0u);
    }
    EXPECT_EQ(records[127].bytes, std::string("\x90\x00", 2));
    EXPECT_EQ(records[128].bytes, std::string("\x91\x19\x80", 3));
    EXPECT_EQ(records[128].flags, 1u);
    EXPECT_EQ(records[129].bytes, std::string("\x92", 1));

    // The care of every output: never another output, nothing when no bus.
    for (const char* args : {"--sim --adapter 0 --log same.csv --pcap same.csv scan",
                             "--sim --adapter 0 --junit same.xml --pcap same.xml scan"}) {
        const clirun::Result refused = clirun::Run(folder, args);
        EXPECT_EQ(refused.status, 2) << args;
        EXPECT_NE(refused.err.find("name one file"), std::string::npos) << refused.err;
    }
    // A run that never reached the bus leaves no capture.
    const clirun::Result none = clirun::Run(folder, "--bench nothing.json --pcap none.pcap scan");
    EXPECT_EQ(none.status, 2);
    EXPECT_FALSE(std::ifstream(folder + "/none.pcap").good());
}

TEST(CliCapture, BusNumbers) {
    EXPECT_EQ(CaptureBus("i2c-7"), 7);
    EXPECT_EQ(CaptureBus("i2c-127"), 127);
    EXPECT_EQ(CaptureBus("i2c-128"), 0);
    EXPECT_EQ(CaptureBus("SIM00001"), 0);
    EXPECT_EQ(CaptureBus("i2c-7x"), 0);
}

// Wireshark's own reader takes the capture: each message with its address,
// its direction and its bytes.
TEST(CliCapture, TsharkReadsEveryMessage) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tshark is not installed";
    }
    const std::string folder = clirun::Folder("tshark");
    const clirun::Result run = clirun::Run(folder,
                                           "--sim --adapter 0 --no-scan -q --pcap c.pcap transfer "
                                           "'w1@0x48 0x00 r2 w2@0x50 0x00 0x07'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::system(("cd '" + folder +
                 "' && tshark -r c.pcap -T fields -e i2c.addr -e i2c.flags -e "
                 "data.data >fields.txt 2>/dev/null")
                    .c_str());
    EXPECT_EQ(clirun::Slurp(folder + "/fields.txt"),
              "0x48\t0x00000000\t9000\n"
              "0x48\t0x00000001\t911980\n"
              "0x50\t0x00000000\ta00007\n");
}

// Side by side with i2ctransfer itself on one stand-in kernel bus: the same
// messages print the same lines, byte for byte.
TEST(CliTransfer, PrintsWhatI2ctransferPrints) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the stand-in bus is not preloaded into sanitized programs";
#endif
    if (std::system("command -v i2ctransfer >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "i2ctransfer is not installed";
    }
    // The stand-in answers /dev/i2c-121 in both programs, no node needed:
    // talbus-cli is told the bus's path instead of looking in /dev.
    const std::string folder = clirun::Folder("i2ctransfer");
    const std::string preload = std::string("LD_PRELOAD=") + TALBUS_I2C_STANDIN;
    const std::string buses = "TALBUS_I2C_BUSES=/dev/i2c-121 ";
    for (const char* text : {
             "w1@0x48 0x10 r2 w1@0x50 0x00 r4",
             "r1@0x48",
             "w1@72 0x10 r0 r3",
             "w5@0x50 0x00 0x10p w1@0x50 0x00 r5",
             "w4@0x50 0x20 0xfe+ w2@0x50 0x20 0xaa= w1@0x50 0x20 r4",
             "w3@0x50 0x30 010 0x7f- w1@0x50 0x30 r2",
             "w1@0x48 0x00 r0x21",
         }) {
        const clirun::Result ours = clirun::Run(
            folder, "--i2c-dev --adapter 121 --no-scan -q transfer '" + std::string(text) + "'",
            buses + preload);
        const std::string theirs = "cd '" + folder + "' && " + preload + " i2ctransfer -y 121 " +
                                   text + " >i2ctransfer.out 2>&1";
        EXPECT_EQ(std::system(theirs.c_str()), 0) << text;
        EXPECT_EQ(ours.status, 0) << text << ours.err;
        EXPECT_EQ(ours.out, clirun::Slurp(folder + "/i2ctransfer.out")) << text;
    }
}

// Every number a command takes is read as i2c-tools reads it (strtol, base 0):
// 0x hex, a leading 0 octal, else decimal. Side by side with i2cget on one
// stand-in kernel bus, whose memories hold byte i at register i.
TEST(CliTransfer, NumbersReadAsI2cgetReadsThem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the stand-in bus is not preloaded into sanitized programs";
#endif
    if (std::system("command -v i2cget >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "i2cget is not installed";
    }
    const std::string folder = clirun::Folder("i2cget");
    const std::string preload = std::string("LD_PRELOAD=") + TALBUS_I2C_STANDIN;
    const std::string buses = "TALBUS_I2C_BUSES=/dev/i2c-121 ";
    struct Case {
        const char* address;
        const char* reg;
    };
    for (const Case& c :
         {Case{"0x48", "010"}, Case{"0x48", "10"}, Case{"0x48", "0x10"}, Case{"0110", "0x21"},
          Case{"72", "0377"}, Case{"0x48", "08"}, Case{"0x48", "0x"}}) {
        const std::string name = std::string(c.address) + " " + c.reg;
        const clirun::Result ours =
            clirun::Run(folder,
                        "--i2c-dev --adapter 121 --7bit --no-scan -q select " +
                            std::string(c.address) + " get " + c.reg,
                        buses + preload);
        const std::string theirs = "cd '" + folder + "' && " + preload + " i2cget -y 121 " +
                                   c.address + " " + c.reg + " >i2cget.out 2>/dev/null";
        const bool theyRead = std::system(theirs.c_str()) == 0;
        EXPECT_EQ(ours.status == 0, theyRead) << name << ours.err;
        if (theyRead) {
            EXPECT_EQ(ours.out, clirun::Slurp(folder + "/i2cget.out")) << name;
        }
    }
}
