// transfer as i2ctransfer users write it, on kernel buses the tests control:
// one I2C_RDWR for every message, the reads printed as i2ctransfer -y prints
// them, the failures said with the address and the cause.
#include <gtest/gtest.h>

#include <linux/i2c.h>

#include <string>
#include <vector>

#include "MemoryI2cKernel.h"
#include "SessionRun.h"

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
