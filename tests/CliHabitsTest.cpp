// What i2c-tools users bring to talbus-cli: the i2cdetect grid, speeds and
// adapters by their usual names, 7-bit addresses, and scripts that say where
// they went wrong.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "CliRun.h"
#include "MemoryI2cKernel.h"
#include "bus/BusMap.h"
#include "cli/Options.h"
#include "connection/AdapterChoice.h"
#include "cli/Session.h"

namespace {

using clirun::Folder;
using clirun::Spit;

const std::string kTwoAdapters = std::string("--bench ") + TALBUS_TWO_ADAPTERS_BENCH;
const std::string kEeprom = std::string("--bench ") + TALBUS_EEPROM_BENCH;

TEST(CliHabits, SpeedsTheUsualWays) {
    struct Case {
        const char* text;
        int position;  // -1: refused
    };
    const Case cases[] = {
        {"10k", 0},          {"50K", 1},     {"100k", 2},    {"400k", 3},   {"1M", 4},
        {"1m", 4},           {"400 kHz", 3}, {"400kHz", 3},  {"400KHZ", 3}, {"100 kbit/s", 2},
        {"100 kBit/s", 2},   {"400000", 3},  {"1000000", 4}, {"1 MHz", 4},  {"1000k", 4},
        {"200k", -1},        {"", -1},       {"k", -1},      {"Hz", -1},    {"400 k Hz", 3},
        {"99999999999", -1}, {"-400k", -1},
    };
    for (const Case& c : cases) {
        const std::optional<int> position = SpeedPosition(c.text);
        EXPECT_EQ(position.value_or(-1), c.position) << c.text;
    }
    Options options;
    const std::optional<std::string> error = ParseArguments({"--speed", "3 MHz"}, options);
    ASSERT_TRUE(error);
    EXPECT_NE(
        error->find("\"10 kBit/s\", \"50 kBit/s\", \"100 kBit/s\", \"400 kBit/s\", \"1 MBit/s\""),
        std::string::npos)
        << *error;
}

// `map` runs the scan as `scan` does (the same rows), then prints the grid.
TEST(CliHabits, MapPrintsTheI2cdetectGrid) {
    const std::string folder = Folder("map");
    const clirun::Result scan = clirun::Run(folder, kEeprom + " scan");
    const clirun::Result map = clirun::Run(folder, kEeprom + " map");
    ASSERT_EQ(map.status, 0) << map.err;
    const std::string grid =
        "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
        "00:    -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
        "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
        "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
        "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
        "40: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
        "50: 50 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
        "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
        "70: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n";
    EXPECT_EQ(map.out, scan.out + grid);

    const clirun::Result explained = clirun::Run(folder, kEeprom + " --explain map");
    EXPECT_NE(explained.out.find(grid + "0x50 (8-bit 0xA0): commonly serial EEPROMs"),
              std::string::npos)
        << explained.out;
}

// On a kernel bus the grid marks what the scan found and leaves blank what
// i2cdetect -y leaves blank: nothing is probed outside 0x08-0x77.
TEST(CliHabits, MapOfAKernelBus) {
    sim::SlaveConfig eeprom;
    eeprom.address = 0x50;
    sim::SlaveConfig low;
    low.address = 0x03;  // never probed
    sim::SlaveConfig sensor;
    sensor.address = 0x48;
    MemoryI2cKernel kernel({{"/dev/i2c-1", {eeprom, low, sensor}, {0x68}}});
    Options options;
    ASSERT_FALSE(ParseArguments({"--i2c-dev", "map"}, options));
    const LibraryChoice choice = ChooseLibrary(options.library);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::atomic<bool> stop{false};
    Session session(options, choice.library.Functions(), stop);
    session.naming = choice.naming;
    EXPECT_EQ(session.Run(nullptr), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // What i2cdetect -y prints for this bus: every cell followed by a blank, a
    // driver's address as UU.
    EXPECT_NE(out.find("     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
                       "00:                         -- -- -- -- -- -- -- -- \n"
                       "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
                       "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
                       "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
                       "40: -- -- -- -- -- -- -- -- 48 -- -- -- -- -- -- -- \n"
                       "50: 50 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
                       "60: -- -- -- -- -- -- -- -- UU -- -- -- -- -- -- -- \n"
                       "70: -- -- -- -- -- -- -- -- " +
                       std::string(24, ' ') + "\n"),
              std::string::npos)
        << out;
}

TEST(CliHabits, AdapterBySerialAnd7BitSelect) {
    const std::string folder = Folder("serial");
    clirun::Result run = clirun::Run(folder, kTwoAdapters + " --adapter h1 read 1");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Status: Quorvex: QVX-H - H1 (Rev.: ABC)"), std::string::npos)
        << run.err;

    run = clirun::Run(folder, kTwoAdapters + " --adapter H7 read 1");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--adapter H7: the device list has no such adapter:\n"
                           "  0: QVX-M - M1 (Rev.: 10)\n  1: QVX-H - H1 (Rev.: ABC)"),
              std::string::npos)
        << run.err;

    // 7-bit, read as i2cget reads an address: 0x50 and 80 are the entry 0xA0;
    // 0x51 is none, and 0xA0 no 7-bit address.
    run = clirun::Run(folder, kTwoAdapters +
                                  " --adapter 0 --7bit select 0x50 read 1 select 80 read 1 "
                                  "select 0x51 select 0xA0");
    EXPECT_EQ(run.status, 1);
    const size_t firstRead = run.out.find("Read\t01\t");
    ASSERT_NE(firstRead, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Read\t01\t", firstRead + 1), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Error: The slave list has no entry 0x51.\n"
                           "Error: The slave list has no entry 0xA0."),
              std::string::npos)
        << run.err;

    // 8-bit, as the window's scripts take it: the entry of that value however
    // it is written (octal is 7-bit i2c-tools' reading only).
    run = clirun::Run(folder, kTwoAdapters + " --adapter 0 select a0 read 1 select 0x0A0 read 1");
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t read8 = run.out.find("Read\t01\t");
    ASSERT_NE(read8, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Read\t01\t", read8 + 1), std::string::npos) << run.out;
}

TEST(CliHabits, ScriptsSayWhere) {
    const std::string folder = Folder("where");
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"scan\n\n# note\nfrobnicate\n", "s.txt line 4: unknown command \"frobnicate\""},
        {"select\n", "s.txt line 1: select needs a text"},
        {"scan\nmem-read\n", "s.txt line 2: mem-read needs a text"},
        {"history now\n", "s.txt line 1: history takes no text"},
    };
    for (const Case& c : cases) {
        Spit(folder + "/s.txt", c.script);
        const clirun::Result run = clirun::Run(folder, kEeprom + " --script s.txt");
        EXPECT_EQ(run.status, 2) << c.script;
        EXPECT_NE(run.err.find(std::string("talbus-cli: ") + c.error), std::string::npos)
            << c.script << run.err;
    }
    // --stop-on-error ends at the first command that showed a message; the
    // adapter is still released.
    Spit(folder + "/s.txt", "select 0xA2\nselect 0xA0\nread 1\n");
    clirun::Result run = clirun::Run(folder, kEeprom + " --stop-on-error --script s.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("Read\t01"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Status: Quorvex: None"), std::string::npos) << run.err;
    run = clirun::Run(folder, kEeprom + " --script s.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Read\t01"), std::string::npos) << run.out;
}

// A memory through pipes: "-" is standard output (the bytes alone) or
// standard input, and /dev/stdout may be a pipe.
TEST(CliHabits, MemoriesThroughPipes) {
    const std::string folder = Folder("pipes");
    const std::string memory = kEeprom + " --memory 24C02 select 0xA0 ";
    std::string bytes = "\x10\x11\x12\x13" + std::string(252, '\xff');
    clirun::Result run = clirun::Run(folder, memory + "mem-read -");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, bytes);

    Spit(folder + "/image.bin", bytes);
    run = clirun::Run(folder, memory + "mem-verify - <image.bin");
    EXPECT_EQ(run.status, 0) << run.err;
    bytes[5] = 0x42;
    Spit(folder + "/image.bin", bytes);
    run = clirun::Run(folder, memory + "mem-verify - <image.bin");
    EXPECT_EQ(run.status, 1) << run.err;

    const std::string piped = "cd '" + folder + "' && (" + TALBUS_CLI_PATH + " " + memory +
                              "mem-read /dev/stdout 2>.stderr; echo $? >.status) | cat >piped.bin";
    ASSERT_EQ(std::system(piped.c_str()), 0);
    EXPECT_EQ(clirun::Slurp(folder + "/.status"), "0\n") << clirun::Slurp(folder + "/.stderr");
    const std::string out = clirun::Slurp(folder + "/piped.bin");
    ASSERT_GE(out.size(), 256u);
    EXPECT_EQ(out.substr(out.size() - 256, 4), "\x10\x11\x12\x13");
}

// Every example the help gives runs as written (on the simulated bench).
TEST(CliHabits, TheHelpsExamplesRun) {
    const std::string folder = Folder("help");
    const clirun::Result help = clirun::Run(folder, "--help");
    const size_t examples = help.out.find("Examples:\n");
    ASSERT_NE(examples, std::string::npos);
    std::istringstream lines(help.out.substr(examples));
    std::string line;
    int run = 0;
    while (std::getline(lines, line)) {
        const std::string prefix = "  talbus-cli --sim ";
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        const clirun::Result result = clirun::Run(folder, line.substr(prefix.size() - 6));
        EXPECT_EQ(result.status, 0) << line << "\n" << result.err;
        ++run;
    }
    EXPECT_GE(run, 1);
}

// The kernel fixes its buses' speed: a --speed says so, once.
TEST(CliHabits, SpeedOnAKernelBusIsNoted) {
    const std::string folder = Folder("kernel-speed");
    // No real bus is ever opened by a test.
    const clirun::Result run = clirun::Run(folder, "--i2c-dev --speed='100 kbit/s' scan",
                                           "TALBUS_I2C_BUSES='" + folder + "/none'");
    const std::string notice = "--speed: the kernel sets the speed of its I2C buses";
    const size_t at = run.err.find(notice);
    EXPECT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(notice, at + 1), std::string::npos) << run.err;
}

}  // namespace
