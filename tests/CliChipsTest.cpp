// talbus-cli with parts known by name: --chip, get NAME, set NAME VALUE,
// regs, chips, and descriptions of the user's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CliRun.h"

namespace {

using clirun::Folder;
using clirun::Spit;

// A sensor at 0x48 that keeps its registers as a memory does: the
// temperature 19 80 at 0, the limits 4B 00 and 50 00 at 2 and 3 apart...
// close enough for the commands' arithmetic, which is what is checked here.
const char* kBench = R"({ "time_scale": 0, "adapters": [ {
  "product_id": "0x1506", "serial": "CHIPS1", "revision": "0x2010",
  "slaves": [ { "address": "0x48", "size": 256, "data": "19 80 00 4b 00 50 00" },
              { "address": "0x50", "size": 256, "data": "a5" } ] } ] })";

std::string Session(const std::string& arguments) {
    return "--bench bench.json -q --7bit " + arguments;
}

}  // namespace

TEST(CliChips, NamesReadAndSetInTheirUnits) {
    const std::string folder = Folder("chips");
    Spit(folder + "/bench.json", kBench);
    const clirun::Result run = clirun::Run(
        folder, Session("--chip LM75B@0x48 select 0x48 get temperature "
                                "set 'overtemperature 80' get overtemperature "
                                "set 'configuration.os_mode 0x1' get configuration.os_mode "
                                "expect 82"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "temperature = 25.5 \u00B0C (0x1980)\n"
              "overtemperature = 80 \u00B0C (0x5000)\n"
              "configuration.os_mode = interrupt (0x82)\n");  // bit 7 kept
    // A value the field cannot hold is refused, naming the unit; nothing is written.
    const clirun::Result refused =
        clirun::Run(folder, Session("--chip lm75@0x48 select 0x48 set 'overtemperature 80.2'"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("80.2 is no value overtemperature can hold (in \u00B0C)"),
              std::string::npos)
        << refused.err;
}

TEST(CliChips, RegsAndChipsList) {
    const std::string folder = Folder("chips-list");
    Spit(folder + "/bench.json", kBench);
    const clirun::Result regs =
        clirun::Run(folder, Session("--chip tmp102@0x48 select 0x48 regs"));
    EXPECT_EQ(regs.status, 0) << regs.err;
    EXPECT_EQ(regs.out.rfind("temperature = 25.5 \u00B0C (0x1980)\nconfiguration = 0x8000\n"
                             "  one_shot = 1\n",
                             0),
              0u)
        << regs.out;
    const clirun::Result chips = clirun::Run(folder, Session("chips 0x68"));
    EXPECT_EQ(chips.out, "DS1307  0x68  real-time clock\nDS3231  0x68  real-time clock\n"
                         "PCA9685  0x40-0x7f  PWM controller\n");
}

// Names are checked before the bus, against the parts bound; a description
// of the user's own joins those shipped, and one with a fault stops the run.
TEST(CliChips, UsageErrorsBeforeTheBus) {
    const std::string folder = Folder("chips-usage");
    Spit(folder + "/bench.json", kBench);
    std::filesystem::create_directories(folder + "/own");
    std::filesystem::create_directories(folder + "/bad");
    Spit(folder + "/own/probe.json",
         "{ \"part\": \"PROBE1\", \"what\": \"test probe\", \"addresses\": [\"0x50\"],\n"
         "  \"registers\": [ { \"number\": 0, \"name\": \"id\" } ] }\n");
    const clirun::Result own =
        clirun::Run(folder, Session("--chips own --chip probe1@0x50 select 0x50 get id"));
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out, "id = 165 (0xa5)\n");
    Spit(folder + "/bad/x.json",
         "{ \"part\": \"X\", \"what\": \"x\", \"addresses\": [\"0x50\"],\n"
         "  \"registers\": [\n    { \"number\": 0, \"name\": \"Id\" } ] }\n");
    struct Case {
        const char* arguments;
        const char* error;
    };
    const Case cases[] = {
        {"--chip lm75@0x48 select 0x48 get pressure", "get pressure: LM75 has no pressure"},
        {"select 0x48 get temperature", "no part is bound to an address (--chip PART@ADDR, or chip PART)"},
        {"select 0x48 chip lm76", "chip lm76: no part lm76 is known"},
        {"--chip lm76@0x48 scan", "--chip lm76@0x48: no part lm76 is known"},
        {"--chip lm75@0x148 scan", "ADDR must be a 7-bit address"},
        {"--chips missing scan", "no such folder"},
        {"--chips bad scan", "x.json line 3: name \"Id\""},
        {"--chip lm75@0x48 select 0x48 set 'temperature'", "NAME VALUE"},
    };
    for (const Case& c : cases) {
        const clirun::Result run = clirun::Run(folder, Session(c.arguments));
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.arguments << "\n" << run.err;
        EXPECT_EQ(run.err.find("Status:"), std::string::npos) << "the bus is not touched";
    }
}

// A value within limits in its unit is a check: the verdict and a failure
// that names the value, the limits and the line.
TEST(CliChips, ExpectRangeChecksInTheUnit) {
    const std::string folder = Folder("chips-range");
    Spit(folder + "/bench.json", kBench);
    Spit(folder + "/s.txt",
         "select 0x48\nexpect-range temperature 20 30\nexpect-range temperature 26 \u00B0C 30\n");
    const clirun::Result run = clirun::Run(folder, Session("--chip lm75@0x48 --script s.txt"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("s.txt line 3: temperature = 25.5 \u00B0C, not within 26 \u00B0C to "
                           "30 \u00B0C"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Checks: 1 passed, 1 failed"), std::string::npos) << run.err;
    // A script binds the part itself; the names after it are checked against it.
    Spit(folder + "/c.txt", "select 0x48\nchip tmp102\nexpect-range temperature 25 26\n");
    const clirun::Result bound = clirun::Run(folder, Session("--script c.txt"));
    EXPECT_EQ(bound.status, 0) << bound.err;
    EXPECT_NE(bound.err.find("Checks: 1 passed, 0 failed"), std::string::npos) << bound.err;
    Spit(folder + "/u.txt", "select 0x48\nexpect-range temperature 20 V 30\n");
    const clirun::Result unit = clirun::Run(folder, Session("--chip lm75@0x48 --script u.txt"));
    EXPECT_EQ(unit.status, 2);
    EXPECT_NE(unit.err.find("temperature is in \u00B0C, not V"), std::string::npos) << unit.err;
}

// The descriptions are read only by a run that uses parts: a faulty one of
// the user's own stops such a run, and no other.
TEST(CliChips, DescriptionsAreReadOnlyWhenUsed) {
    const std::string folder = Folder("chips-lazy");
    Spit(folder + "/bench.json", kBench);
    std::filesystem::create_directories(folder + "/home/.local/share/talbus/chips");
    Spit(folder + "/home/.local/share/talbus/chips/bad.json", "{ \"part\": ");
    const std::string home = "HOME=" + folder + "/home XDG_DATA_HOME=";
    EXPECT_EQ(clirun::Run(folder, Session("select 0x48 read 2"), home).status, 0);
    for (const char* uses : {"chips", "--chip lm75@0x48 scan", "select 0x48 get temperature"}) {
        const clirun::Result run = clirun::Run(folder, Session(uses), home);
        EXPECT_EQ(run.status, 2) << uses;
        EXPECT_NE(run.err.find("bad.json: not JSON"), std::string::npos) << uses << run.err;
    }
    Spit(folder + "/s.txt", "select 0x48\nread 2\nchips\n");
    const clirun::Result script = clirun::Run(folder, Session("--script s.txt"), home);
    EXPECT_EQ(script.status, 2);
    EXPECT_NE(script.err.find("bad.json: not JSON"), std::string::npos) << script.err;
    EXPECT_EQ(script.err.find("Status:"), std::string::npos) << "the bus is not touched";
}
