// talbus-cli on the kernel's buses as an i2c-tools user drives it: only the
// slave named is touched, addresses read as i2c-tools reads them, buses named
// as i2c-tools names them, scripts checked before anything reaches the bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "CliRun.h"
#include "MemoryI2cKernel.h"
#include "SessionRun.h"
#include "cli/Options.h"
#include "cli/Session.h"
#include "script/ScriptReader.h"

namespace {

sim::SlaveConfig Slave(uint8_t address, std::vector<uint8_t> data = {}) {
    sim::SlaveConfig slave;
    slave.address = address;
    slave.data = std::move(data);
    return slave;
}

// Slaves at 7-bit 0x48, 0x50 and 0x28, as on the board this was found on.
MemoryI2cKernel::BusSpec Board(const std::string& path = "/dev/i2c-1") {
    return {path, {Slave(0x48, {0x19, 0x80}), Slave(0x50, {0x10, 0x11}), Slave(0x28, {0x77})}};
}

size_t WritesTo(const MemoryI2cKernel& kernel, uint8_t address) {
    size_t writes = 0;
    for (const MemoryI2cKernel::Request& r : kernel.Traffic()) {
        writes += r.kind == "write" && r.address == address ? 1 : 0;
    }
    return writes;
}

TEST(CliKernelBus, AFailedSelectLeavesNothingSelected) {
    MemoryI2cKernel kernel({Board()});
    const SessionRun run = RunSession(
        {"--i2c-dev", "--7bit", "select", "0x48", "select", "0x49", "write", "10 ab", "read", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(WritesTo(kernel, 0x48), 0u) << run.out;
    EXPECT_NE(run.err.find("Error: The slave list has no entry 0x49.\n"
                           "Error: Please select an I²C slave divice from list.\n"
                           "Error: Please select an I²C slave device from list.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("Write\t"), std::string::npos) << run.out;
}

TEST(CliKernelBus, AnAddressThatReadsTwoWaysIsNotGuessed) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {{"--i2c-dev", "select", "0x50"},
         "select 0x50: add --7bit for 7-bit 0x50 (8-bit 0xA0), or --8bit for 8-bit 0x50 "
         "(7-bit 0x28)"},
        {{"--i2c-dev", "select", "0x5a"},
         "select 0x5a: add --7bit for 7-bit 0x5A (8-bit 0xB4), or --8bit for 8-bit 0x5A "
         "(7-bit 0x2D)"},
        {{"--i2c-dev", "select", "0x08"}, "select 0x08: add --7bit"},
        {{"--i2c-dev", "select", "0x77"}, "select 0x77: add --7bit"},
        {{"--i2c-dev", "select", "0xA0"}, nullptr},  // no 7-bit address
        {{"--i2c-dev", "select", "0x07"}, nullptr},  // never probed on a kernel bus
        {{"--i2c-dev", "--7bit", "select", "0x50"}, nullptr},
        {{"--i2c-dev", "--8bit", "select", "0x50"}, nullptr},
        {{"--sim", "select", "0x50"}, nullptr},  // the other sources keep 8-bit
        {{"--i2c-dev", "--7bit", "--8bit"}, "--7bit and --8bit exclude each other"},
    };
    for (const Case& c : cases) {
        Options options;
        const std::optional<std::string> error = ParseArguments(c.args, options);
        if (c.error == nullptr) {
            EXPECT_FALSE(error) << c.args.back() << ": " << *error;
        } else {
            ASSERT_TRUE(error) << c.args.back();
            EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
        }
    }

    // --8bit 0x50 is the entry 0x50, 7-bit 0x28; --7bit 0x50 the EEPROM.
    MemoryI2cKernel kernel({Board()});
    SessionRun run = RunSession({"--i2c-dev", "--8bit", "select", "0x50", "read", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Read\t01\t77 "), std::string::npos) << run.out;
    kernel.requests.clear();
    run = RunSession({"--i2c-dev", "--7bit", "select", "0x50", "read", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(kernel.Traffic().empty());
    EXPECT_EQ(kernel.Traffic().back().kind, "read");
    EXPECT_EQ(kernel.Traffic().back().address, 0x50);
}

TEST(CliKernelBus, AdapterAsI2cToolsUsersWriteIt) {
    MemoryI2cKernel::BusSpec one = Board("/dev/i2c-1");
    one.adapterName = "CP2112 SMBus Bridge";
    MemoryI2cKernel::BusSpec seven = Board("/dev/i2c-7");
    seven.adapterName = "i915 gmbus dpc";
    MemoryI2cKernel kernel({one, seven});
    struct Case {
        const char* option;
        const char* status;  // nullptr: a usage error listing the buses
    };
    const Case cases[] = {
        {"--adapter=7", "Status: I²C bus: i2c-7 (i915 gmbus dpc)"},
        {"--adapter=1", "Status: I²C bus: i2c-1 (CP2112 SMBus Bridge)"},
        {"--adapter=/dev/i2c-7", "Status: I²C bus: i2c-7 (i915 gmbus dpc)"},
        {"--adapter=I2C-1", "Status: I²C bus: i2c-1 (CP2112 SMBus Bridge)"},
        {"--adapter=cp2112 smbus bridge", "Status: I²C bus: i2c-1 (CP2112 SMBus Bridge)"},
        {"--adapter=0", nullptr},  // a number is the bus, never the list position
        {"--adapter=2", nullptr},
        {"--adapter=i2c-9", nullptr},
    };
    // Without --adapter the list names each bus as --adapter takes it.
    const SessionRun none = RunSession({"--i2c-dev", "scan"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("choose one with --adapter BUS:\n"
                            "  i2c-1: i2c-1 (CP2112 SMBus Bridge)\n"
                            "  i2c-7: i2c-7 (i915 gmbus dpc)"),
              std::string::npos)
        << none.err;
    for (const Case& c : cases) {
        const SessionRun run = RunSession({"--i2c-dev", c.option, "scan"});
        if (c.status != nullptr) {
            EXPECT_EQ(run.status, 0) << c.option << run.err;
            EXPECT_EQ(run.err.rfind(c.status, 0), 0u) << c.option << run.err;
        } else {
            EXPECT_EQ(run.status, 2) << c.option;
            EXPECT_NE(run.err.find(": the device list has no such adapter:\n"
                                   "  i2c-1: i2c-1 (CP2112 SMBus Bridge)\n"
                                   "  i2c-7: i2c-7 (i915 gmbus dpc)"),
                      std::string::npos)
                << c.option << run.err;
        }
    }
}

// i2cdetect shows UU where a kernel driver holds the address; Talbus shows it
// so and never touches it, and says why a transfer to it was refused.
TEST(CliKernelBus, DriverHeldAddressesAreShownAndNeverTouched) {
    MemoryI2cKernel::BusSpec bus = Board();
    bus.claimed = {0x48};
    MemoryI2cKernel kernel({bus});
    const SessionRun run =
        RunSession({"--i2c-dev", "--7bit", "select", "0x48", "write", "00", "read", "2"});
    EXPECT_EQ(run.status, 1);
    const std::string held =
        "0x90 (7-bit 0x48) is in use by a kernel driver (set TALBUS_I2C_FORCE=1 to reach it "
        "anyway).";
    EXPECT_NE(run.err.find("Error: Error occurred during write.\n" + held + "\n" +
                           "Error: Error occurred during readout.\n" + held + "\n"),
              std::string::npos)
        << run.err;
    // The memory commands say why too.
    const SessionRun memory =
        RunSession({"--i2c-dev", "--7bit", "--memory", "24C02", "select", "0x48", "mem-read", "-"});
    EXPECT_EQ(memory.status, 1);
    EXPECT_NE(memory.err.find("Error: The memory did not take the write at 0x0000.\n" + held),
              std::string::npos)
        << memory.err;
    for (const MemoryI2cKernel::Request& r : kernel.Traffic()) {
        EXPECT_NE(r.address, 0x48) << r.kind;
    }
    // A slave that merely does not answer keeps the plain message.
    const SessionRun absent = RunSession(
        {"--i2c-dev", "--8bit", "select", "0xA0", "write", "00", "select", "0xA2", "read", "1"});
    EXPECT_EQ(absent.err.find("kernel driver"), std::string::npos) << absent.err;

    const SessionRun map = RunSession({"--i2c-dev", "--explain", "map"});
    EXPECT_NE(map.out.find("40: -- -- -- -- -- -- -- -- UU -- -- -- -- -- -- -- \n"),
              std::string::npos)
        << map.out;
    EXPECT_NE(map.out.find("0x48 (8-bit 0x90): in use by a kernel driver (set "
                           "TALBUS_I2C_FORCE=1 to reach it anyway); commonly "),
              std::string::npos)
        << map.out;
}

TEST(CliKernelBus, ScriptsAreCheckedWholeBeforeTheBus) {
    const std::string folder = clirun::Folder("kernel-script");
    struct Case {
        const char* name;
        const char* option;
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"typo", "--8bit", "select 0xA0\nwrite 00 11\nwirte 00\n", "line 3: unknown command"},
        {"ambiguous", "--explain", "write 00\nread 1\nselect 0x48\n",
         "line 3: select 0x48: add --7bit for 7-bit 0x48"},
        {"memory", "--memory=24C02", "select 0xA0\nmem-verify missing.bin\n",
         "line 2: cannot read memory file 'missing.bin'"},
        {"no memory part", "--8bit", "select 0xA0\nmem-read out.bin\n",
         "line 2: mem-read needs --memory"},
    };
    for (const Case& c : cases) {
        MemoryI2cKernel kernel({Board()});
        clirun::Spit(folder + "/s.txt", c.script);
        const SessionRun run = RunSession({"--i2c-dev", c.option, "--script", folder + "/s.txt"});
        EXPECT_EQ(run.status, 2) << c.name << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.name << run.err;
        EXPECT_TRUE(kernel.Traffic().empty()) << c.name << " reached the bus";
        EXPECT_EQ(run.err.find("Status: I²C bus"), std::string::npos) << c.name << run.err;
    }

    // A text may stand in quotes; a message names its line.
    MemoryI2cKernel kernel({Board()});
    clirun::Spit(folder + "/s.txt",
                 "select 0x50\nwrite \"00 aa\"\nwrite \"00\"\nread \"1\"\nselect 0x49\nread 1\n");
    const SessionRun run = RunSession({"--i2c-dev", "--7bit", "--script", folder + "/s.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Write\tc3\ta0 00 aa \n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Read\t01\taa \n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("s.txt line 5: The slave list has no entry 0x49.\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("s.txt line 6: Please select an I²C slave device from list.\n"),
              std::string::npos)
        << run.err;
}

// The bus the run drives is never taken for a file to write.
TEST(CliKernelBus, TheBusIsNeverAnOutputFile) {
    const std::string folder = clirun::Folder("kernel-bus-file");
    const std::string path = folder + "/i2c-4";
    clirun::Spit(path, "");
    MemoryI2cKernel kernel({Board(path)});
    const SessionRun run = RunSession(
        {"--i2c-dev", "--memory", "24C02", "--7bit", "select", "0x50", "mem-read", path});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("which this run reads"), std::string::npos) << run.err;
    EXPECT_TRUE(kernel.Traffic().empty());
}

}  // namespace

namespace {

// A bus whose node disappears (a USB bridge unplugged): the read that met it
// says so, then the session ends with one message, touching nothing more.
TEST(CliKernelBus, ABusThatGoesAwayEndsTheSession) {
    const std::vector<std::string> args = {"--i2c-dev", "--7bit", "--no-scan", "select", "0x48",
                                           "read",      "2",      "read",      "2"};
    size_t connecting = 0;  // the requests of a session that reads nothing
    {
        MemoryI2cKernel counted({Board()});
        RunSession({"--i2c-dev", "--no-scan"});
        connecting = counted.requests.size();
    }
    MemoryI2cKernel kernel({Board()});
    kernel.failAfter = static_cast<int>(connecting);
    const SessionRun run = RunSession(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error: Error occurred during readout.\n"
                           "Error: The adapter i2c-1 is gone.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Error:", run.err.find("is gone")), std::string::npos) << run.err;
}

}  // namespace
