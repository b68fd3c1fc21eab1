// Registers as i2c-tools users read and set them, on kernel buses the tests
// control: the outputs are i2cget's and i2cdump's, byte for byte.
#include <gtest/gtest.h>

#include <linux/i2c.h>

#include <atomic>
#include <string>
#include <vector>

#include "MemoryI2cKernel.h"
#include "SessionRun.h"
#include "cli/Options.h"
#include "cli/Session.h"
#include "launch/LibraryChoice.h"

namespace {

// A sensor at 0x48 whose registers count up from 0x00, as a stub fills them.
MemoryI2cKernel::BusSpec SensorBus(unsigned long functions = MemoryI2cKernel::kAllFunctions) {
    sim::SlaveConfig sensor;
    sensor.address = 0x48;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int i = 0; i < 256; ++i) {
        sensor.data.push_back(static_cast<uint8_t>(i));
    }
    sensor.data[0x41] = 'A';
    // This register breaks the count: it reads 0xFF, which the dump shows as '.', where a plain
    // 0x7F would show as '?'. ByteDump repeats the exception, so change both together.
    sensor.data[0x7F] = 0xFF;
    return {"/dev/i2c-7", {sensor}, {}, functions};
}

// Puts the commands after a select of 0x48, so they act on the sensor without a scan. With -q,
// standard output holds just the printed values, which lets the tests compare it whole.
std::vector<std::string> Args(std::vector<std::string> commands) {
    std::vector<std::string> args = {"--i2c-dev", "--adapter", "i2c-7",  "--7bit",
                                     "--no-scan", "-q",        "select", "0x48"};
    args.insert(args.end(), commands.begin(), commands.end());
    return args;
}

// What i2cdump -y 7 0x48 prints for that sensor.
std::string ByteDump() {
    std::string text = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
    for (int row = 0; row < 256; row += 16) {
        // The label takes four characters and the terminator, since the last row is 0xf0.
        char label[8];
        std::snprintf(label, sizeof label, "%02x: ", row);
        std::string chars;
        text += label;
        for (int i = row; i < row + 16; ++i) {
            // Works out the register's content from its number, with the same exceptions as
            // SensorBus, so the expected text does not depend on the code under test.
            const int v = i == 0x41 ? 'A' : i == 0x7F ? 0xFF : i;
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", v);
            text += hex;
            // 0x00 and 0xFF become '.', other values outside 32 to 126 become '?', and the rest
            // stand for themselves: 0x1f gives '?', 0x20 a space, 0x7e '~' and 0x80 '?'.
            chars += v == 0 || v == 0xFF ? '.' : v < 32 || v >= 127 ? '?' : static_cast<char>(v);
        }
        // The last hex pair already ends in a space, so three more make the four that the heading
        // has before its character column.
        text += "   " + chars + "\n";
    }
    return text;
}

TEST(CliRegisters, GetPrintsWhatI2cgetPrintsInOneCombinedTransfer) {
    struct Case {
        const char* text;
        const char* printed;
    };
    // No mode means b. A word takes its low byte from the named register and its high byte from
    // the next: 0x10 holds 0x10 and 0x11 holds 0x11, which prints as 0x1110.
    const Case cases[] = {
        {"0x10", "0x10\n"},
        {"16 b", "0x10\n"},
        {"0x10 w", "0x1110\n"},
        {"0x41 c", "0x41\n"},
        {"0x20 i 4", "0x20 0x21 0x22 0x23\n"},
    };
    for (const Case& c : cases) {
        // A new kernel for each case, so Traffic holds the requests of this one get.
        MemoryI2cKernel kernel({SensorBus()});
        const SessionRun run = RunSession(Args({"get", c.text}));
        EXPECT_EQ(run.status, 0) << c.text << run.err;
        EXPECT_EQ(run.out, c.printed) << c.text;
        // Without c: one I2C_RDWR of two messages, the register then the read.
        std::vector<MemoryI2cKernel::Request> wire;
        for (const MemoryI2cKernel::Request& r : kernel.Traffic()) {
            if (r.kind == "write" || r.kind == "read") {
                wire.push_back(r);
            }
        }
        // Must be an ASSERT, as the lines below index both requests.
        ASSERT_EQ(wire.size(), 2u) << c.text;
        EXPECT_EQ(wire[0].kind, "write");
        EXPECT_EQ(wire[0].length, 1u);
        EXPECT_EQ(wire[1].kind, "read");
        // Checks both directions: the two messages share a transfer in every case but c, where
        // they must be separate. The text is made a std::string because comparing two char
        // pointers would compare addresses.
        EXPECT_EQ(wire[0].transfer == wire[1].transfer, std::string(c.text) != "0x41 c") << c.text;
    }
}

// A device that forgets its register pointer at a STOP is read right only
// with a repeated start.
TEST(CliRegisters, ARepeatedStartKeepsThePointerOfADeviceThatResetsAtStop) {
    MemoryI2cKernel::BusSpec bus = SensorBus();
    bus.slaves[0].resetOnStop = true;
    MemoryI2cKernel kernel({bus});
    // The first get reads on after a repeated start and finds 0x30. With c a STOP follows the
    // register write, the pointer falls back to 0, and the read returns register 0x00.
    const SessionRun run = RunSession(Args({"get", "0x30", "get", "0x30 c"}));
    EXPECT_EQ(run.out, "0x30\n0x00\n") << run.err;
}

TEST(CliRegisters, DumpPrintsWhatI2cdumpPrints) {
    MemoryI2cKernel kernel({SensorBus()});
    SessionRun run = RunSession(Args({"dump"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ByteDump());
    // The modes c and i reach the registers by other transfers, yet must print the same text as
    // the plain dump.
    for (const char* mode : {"c", "i"}) {
        MemoryI2cKernel again({SensorBus()});
        run = RunSession(Args({"dump", mode}));
        EXPECT_EQ(run.out, ByteDump()) << mode;
    }

    // Registers outside the range stay blank in both the hex and the character part, so 0x0e still
    // stands in column e and its '?' under the heading's e.
    MemoryI2cKernel ranged({SensorBus()});
    run = RunSession(Args({"dump", "b 0x0e-0x12"}));
    EXPECT_EQ(run.out,
              "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
              "00:                                           0e 0f                  ??\n"
              "10: 10 11 12                                           ???             \n");
    // In mode w each register starts a word of its own, so neighbours overlap: 0x0e gives 0f0e and
    // 0x0f gives 100f. The last word, at 0x11, also takes in register 0x12. A row holds eight
    // words, so 0x0e falls in the row 08 under 6,e.
    MemoryI2cKernel words({SensorBus()});
    run = RunSession(Args({"dump", "w 0x0e-0x11"}));
    EXPECT_EQ(run.out,
              "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f\n"
              "08:                               0f0e 100f \n"
              "10: 1110 1211                               \n");
}

// A bus that speaks only SMBus, as a PC's often does: the same reads, by the
// SMBus transfers that are the same on the wire; a missing slave is XX.
TEST(CliRegisters, AnSmbusOnlyBusGivesTheSameAnswers) {
    // I2C_FUNC_I2C is left out, so I2C_RDWR is not on offer; the I2C block function is what mode i
    // needs here.
    const unsigned long smbus = I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA |
                                I2C_FUNC_SMBUS_I2C_BLOCK;
    MemoryI2cKernel kernel({SensorBus(smbus)});
    // The order matters, as each get after a set reads back what was just written. The block write
    // puts 1, 2 and 3 in 0x30 to 0x32, so the closing get of 0x31 with c finds 0x02.
    SessionRun run = RunSession(
        Args({"get", "0x10 w", "set", "0x10 0x5a", "get", "0x10", "set", "0x20 0x1234 w", "get",
              "0x20 w", "set", "0x30 1 2 3 i", "get", "0x30 i 3", "get", "0x31 c"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0x1110\n0x5a\n0x1234\n0x01 0x02 0x03\n0x02\n");

    MemoryI2cKernel empty({{"/dev/i2c-7", {}, {}, smbus}});
    run = RunSession(Args({"dump", "b 0x00-0x01", "get", "0"}));
    // The status comes from the get: a dump in mode b that meets no slave prints XX and by itself
    // ends with 0, as the row "dump b" in ARefusalNamesTheAddressAndTheCause shows.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
              "00: XX XX                                              XX              \n");
    EXPECT_NE(run.err.find("Error: 0x48 did not acknowledge."), std::string::npos);
}

TEST(CliRegisters, SetWritesOneTransferAndReadbackNamesADifference) {
    MemoryI2cKernel::BusSpec bus = SensorBus();
    // Register 0x05 keeps its 0x05 whatever is written, which is the difference that --readback
    // has to report.
    bus.slaves[0].ignoreWrites = {0x05};
    MemoryI2cKernel kernel({bus});
    const SessionRun run =
        RunSession(Args({"--readback", "set", "0x04 0xab", "set", "0x05 0xcd", "get", "4"}));
    EXPECT_EQ(run.status, 1);
    // The session goes on after the failed readback: the last get still prints 0xab, although the
    // status is 1.
    EXPECT_EQ(run.out, "0xab\n");
    EXPECT_NE(run.err.find("Error: Register 0x05 reads back 0x05 after 0xcd was written."),
              std::string::npos)
        << run.err;
}

// A refused register command: its rows show what the bus did (the write's
// reply 0x80, no read reply), one message names the address as it was
// written and the cause, the status is 1; dump b keeps i2cdump's XX rows.
TEST(CliRegisters, ARefusalNamesTheAddressAndTheCause) {
    const unsigned long smbus = I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA;
    struct Case {
        const char* name;
        unsigned long functions;
        std::vector<std::string> args;
        int status;
        const char* error;  // nullptr: none
        const char* out;    // what standard output holds (-q: the printed values only)
    };
    const std::vector<std::string> absent7 = {"--i2c-dev", "--7bit", "--no-scan",
                                              "-q",        "select", "0x49"};
    // Takes the first list by value, so absent7 stays as it is for the following rows.
    const auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // 0x92 is 0x49 shifted left by one, the same absent slave in 8-bit form, and the message must
    // repeat it in the form typed. The rows for 0x1a rely on the claim that the loop below puts on
    // every bus.
    const Case cases[] = {
        {"get 7-bit", MemoryI2cKernel::kAllFunctions, with(absent7, {"get", "0x10"}), 1,
         "Error: 0x49 did not acknowledge.\n", ""},
        {"get 8-bit",
         MemoryI2cKernel::kAllFunctions,
         {"--i2c-dev", "--8bit", "--no-scan", "-q", "select", "0x92", "get", "0x10 w"},
         1,
         "Error: 0x92 did not acknowledge.\n",
         ""},
        {"set", MemoryI2cKernel::kAllFunctions, with(absent7, {"set", "0x10 0x5a"}), 1,
         "Error: 0x49 did not acknowledge.\n", ""},
        {"dump i", MemoryI2cKernel::kAllFunctions, with(absent7, {"dump", "i 0x00-0x0f"}), 1,
         "Error: 0x49 did not acknowledge.\n", ""},
        {"dump b", MemoryI2cKernel::kAllFunctions, with(absent7, {"dump", "b 0x00-0x01"}), 0,
         nullptr,
         "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
         "00: XX XX                                              XX              \n"},
        {"held get",
         MemoryI2cKernel::kAllFunctions,
         {"--i2c-dev", "--7bit", "--no-scan", "-q", "select", "0x1a", "get", "0"},
         1,
         "Error: 0x1a is in use by a kernel driver (set TALBUS_I2C_FORCE=1 to reach it "
         "anyway).\n",
         ""},
        {"held dump",
         MemoryI2cKernel::kAllFunctions,
         {"--i2c-dev", "--7bit", "--no-scan", "-q", "select", "0x1a", "dump", "w"},
         1,
         "Error: 0x1a is in use by a kernel driver",
         ""},
        {"SMBus only",
         smbus,
         {"--i2c-dev", "--7bit", "--no-scan", "-q", "--reg-bytes", "2", "select", "0x48", "get",
          "0x0102"},
         1,
         "Error: i2c-7 cannot make I2C transfers (SMBus only).\n",
         ""},
    };
    for (const Case& c : cases) {
        MemoryI2cKernel::BusSpec bus = SensorBus(c.functions);
        bus.claimed = {0x1a};
        MemoryI2cKernel kernel({bus});
        const SessionRun run = RunSession(c.args);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.name;
        if (c.error != nullptr) {
            // The expected text may be only the start of a message, as in "held dump", so it is
            // searched for. The first and last "Error:" being at one place means there is just
            // one.
            EXPECT_NE(run.err.find(c.error), std::string::npos) << c.name << "\n" << run.err;
            // One message, nothing after it.
            EXPECT_EQ(run.err.find("Error:"), run.err.rfind("Error:")) << c.name << run.err;
        }
    }
}

// A combined register read that failed whole on the kernel's bus: the write's
// reply says 0x80, and the read that never happened has no row.
TEST(CliRegisters, TheLogShowsWhatTheBusDid) {
    MemoryI2cKernel kernel({SensorBus()});
    // Args is not used here because its -q would leave out the log rows that this test reads.
    const SessionRun run = RunSession({"--i2c-dev", "--adapter", "i2c-7", "--7bit", "--no-scan",
                                       "--explain", "select", "0x49", "get", "0x10"});
    EXPECT_EQ(run.status, 1);
    // 92 is the address byte of a write to 0x49 (0x49 shifted left by one), and 10 is the
    // register.
    const std::string written = "Write\tc2\t92 10";
    // rfind with position 0 matches only at the start of the text, so this is a starts-with test.
    ASSERT_EQ(run.out.rfind(written, 0), 0u) << run.out;
    const std::string reply = run.out.substr(run.out.find('\n') + 1);
    EXPECT_EQ(reply.rfind("Read\t80\t", 0), 0u) << run.out;
    EXPECT_NE(reply.find("not acknowledged (0x80)"), std::string::npos) << run.out;
    // The write's own reply opens this text with no line break before it, so a match would mean a
    // second Read row.
    EXPECT_EQ(reply.find("\nRead"), std::string::npos) << run.out;  // no read reply
    for (const MemoryI2cKernel::Request& r : kernel.Traffic()) {
        EXPECT_EQ(r.transfer, kernel.Traffic().front().transfer);  // one I2C_RDWR
    }
}

// With --7bit, select reads its number as get does: 72 is 0x48, as i2cget
// -y 7 72 16 reads it.
TEST(CliRegisters, SelectReadsNumbersAsGetDoes) {
    MemoryI2cKernel kernel({SensorBus()});
    const SessionRun run =
        RunSession({"--i2c-dev", "--adapter", "i2c-7", "--7bit", "--no-scan", "-q", "select", "72",
                    "get", "16", "select", "0x48", "get", "0x10"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0x10\n0x10\n");
}

// Only ParseArguments runs here, with no session and no kernel, so each refusal must come from the
// text alone.
TEST(CliRegisters, TextsAndAddressesAreCheckedBeforeTheBus) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // A nullptr row must be accepted. 0x100 fits once registers are two bytes wide, and 0x03 with
    // --7bit is the 8-bit 0x06, the lowest that the simulator row allows, whereas --i2c-dev starts
    // at 0x08.
    const Case cases[] = {
        {{"--sim", "get", "0x100"}, "register '0x100': a number from 0 to 0xff"},
        {{"--sim", "--reg-bytes", "2", "get", "0x100 w"}, nullptr},
        {{"--sim", "get", "0x10 i 33"}, "length '33': from 1 to 32 bytes"},
        {{"--sim", "get", "0x10 x"}, "mode 'x': b, w, c or i N"},
        {{"--sim", "set", "0x10 0x100"}, "value '0x100': a number from 0 to 0xff"},
        {{"--sim", "set", "0x10 1 2"}, "more than one value needs mode i"},
        {{"--sim", "set", "0x30 0xab q"}, "unknown mode 'q'"},
        {{"--sim", "dump", "b 0x20-0x10"}, "range '0x20-0x10'"},
        {{"--sim", "--no-scan", "select", "0x02"},
         "select 0x02: without the scan, select takes an even 8-bit address from 0x06 to 0xEE"},
        {{"--i2c-dev", "--7bit", "--no-scan", "select", "0x07"},
         "select 0x07: without the scan, select takes a 7-bit address from 0x08 to 0x77"},
        {{"--sim", "--no-scan", "--7bit", "select", "0x03"}, nullptr},
        {{"--sim", "--reg-bytes", "3"}, "--reg-bytes must be 1 or 2"},
    };
    for (const Case& c : cases) {
        // Fresh options for each row, so a setting such as --reg-bytes 2 does not carry over to
        // the next.
        Options options;
        const std::optional<std::string> error = ParseArguments(c.args, options);
        if (c.error == nullptr) {
            EXPECT_FALSE(error) << *error;
        } else {
            // Stops the test when there is no error, since the next line reads its text.
            ASSERT_TRUE(error) << c.args.back();
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        }
    }
}

}  // namespace
