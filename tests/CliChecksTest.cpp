// Scripts that check a board: expect, repeat, delay, print, a replayed log,
// the verdict line and the JUnit report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "CliRun.h"
#include "bus/OutputFile.h"
#include "cli/Options.h"
#include "script/Expect.h"
#include "script/JunitReport.h"
#include "script/Replay.h"
#include "script/ScriptEngine.h"

// Runs talbus-cli as a child process on small scripts and logs, then compares its exit status,
// stdout, stderr and the files it leaves. A few tests call the pattern parser, log parser, report
// writer and script engine directly, where a process would hide the detail. Status 2 means a usage
// error found before the bus, 1 a failed check or a shown message, 0 a clean pass. The expected
// bytes rest on the shared bench: 10 11 12 13 from address 0 of slave 0xA0, and 20 21 from address
// 0 of 0xA2. Later runs inside a test reuse files of earlier ones, so their order matters. The
// interrupt test hands environ to the child it spawns itself.
extern char** environ;

namespace {

using clirun::Folder;
using clirun::Slurp;
using clirun::Spit;

// Ends without a space, so whatever a test appends must begin with one.
const std::string kTwoEeproms = std::string("--bench ") + TALBUS_TWO_EEPROMS_BENCH;

// Lets Python's own XML parser judge the file and takes exit status 0 as well formed. A machine
// without python3 gives false too, so a failure here can come from the setup. The path stands in
// single quotes for the shell and must hold none itself.
bool ValidXml(const std::string& path) {
    return std::system(("python3 -m xml.dom.minidom '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

TEST(ScriptChecks, ExpectPatterns) {
    struct Case {
        const char* pattern;
        std::vector<uint8_t> got;
        const char* difference;  // "" for a match
    };
    // A pattern byte VALUE/MASK compares only the mask's bits: for 50/F0, 5F & F0 is 50 and
    // matches, while 4A & F0 is 40 and does not. Byte positions in the messages count from 0,
    // digits come out in lower case, and a wrong length is told by the two counts instead of a
    // position.
    const Case cases[] = {
        {"12 34 ?? 56", {0x12, 0x34, 0x00, 0x56}, ""},
        {"12 34 ?? 56", {0x12, 0x35, 0x00, 0x56}, "expected 12 34 ?? 56, got 12 35 00 56 (byte 1)"},
        {"50/F0", {0x5F}, ""},
        {"50/F0", {0x4A}, "expected 50/f0, got 4a (byte 0)"},
        {"0x50/0xF0", {0x5A}, ""},
        {"0xAB  c", {0xAB, 0x0C}, ""},
        {"12 34", {0x12}, "expected 12 34, got 12 (2 bytes expected, 1 read)"},
        {"12", {}, "expected 12, got nothing (1 byte expected, 0 read)"},
    };
    for (const Case& c : cases) {
        const Result<ExpectPattern> pattern = ParseExpect(c.pattern);
        // ASSERT, not EXPECT: the next line dereferences the pattern, which holds no value after a
        // parse error.
        ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.Error();
        EXPECT_EQ(ExpectDifference(*pattern, c.got), c.difference) << c.pattern;
    }
    // No value at all stands for a failed read and has its own message; the empty vector in the
    // table above is a read that worked but gave no bytes.
    EXPECT_EQ(ExpectDifference(*ParseExpect("12"), std::nullopt),
              "expected 12, got nothing: the read failed");
    for (const char* bad : {"", "  ", "123", "1g", "12/", "/ff", "?", "01/02", "5A/F0",
                            "?"
                            "?/ff",
                            "12,34"}) {
        EXPECT_FALSE(ParseExpect(bad)) << bad;
    }
}

// The lines of a block are checked before the bus, as every line is.
TEST(ScriptChecks, ShapeErrorsAreUsageErrors) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"read 1\nend\n", "s.txt line 2: end without a repeat"},
        {"repeat 2\nread 1\n", "s.txt: repeat of line 1 has no end"},
        {"expect 12\nread 1\n", "s.txt line 1: expect: no read, get or transfer before it"},
        {"repeat 2\nread 1\nexpect zz\nend\n", "s.txt line 3: expect: zz is no byte"},
        {"repeat x\nend\n", "s.txt line 1: repeat x: a count from 0 to 1000000000"},
        {"delay -5\n", "s.txt line 1: delay -5: milliseconds from 0 to 86400000"},
        // Every text is checked as its command would take it, before the bus.
        {"select 0xA0\nwrite 01\nwrite 02 zz\n",
         "s.txt line 3: write 02 zz: hex bytes of one or two digits"},
        {"select 0xA0\nread 0\n", "s.txt line 2: read 0: a count of bytes from 1 to 1984"},
        {"read x\n", "s.txt line 1: read x: a count of bytes"},
        {"read\n", "s.txt line 1: read: a count of bytes"},
        {"select zz\n", "s.txt line 1: select zz: an 8-bit address in hex"},
        {"read 1\nexpect 01/02\n", "s.txt line 2: expect: 01/02 sets bits outside its mask"},
        {"repeat 1\nrepeat 1\nrepeat 1\nrepeat 1\nrepeat 1\nrepeat 1\nrepeat 1\nrepeat 1\n"
         "repeat 1\nend\nend\nend\nend\nend\nend\nend\nend\nend\n",
         "s.txt line 9: repeat: blocks nest at most 8 deep"},
    };
    const std::string folder = Folder("shape");
    for (const Case& c : cases) {
        Spit(folder + "/s.txt", c.script);
        const clirun::Result run = clirun::Run(folder, kTwoEeproms + " --script s.txt");
        EXPECT_EQ(run.status, 2) << c.script;
        EXPECT_NE(run.err.find("talbus-cli: " + std::string(c.error)), std::string::npos)
            << c.script << run.err;
        // The program writes its Status: lines to stderr when it opens an adapter, so their
        // absence shows the run ended before that.
        EXPECT_EQ(run.err.find("Status:"), std::string::npos) << "the bus is not touched";
    }
    Options options;
    // Commands given as arguments go through the same block check, but have no file or line to
    // name. ParseArguments returns an error only on failure; value_or turns a wrongly accepted
    // line into an empty text, which fails the comparison.
    EXPECT_EQ(ParseArguments({"--sim", "repeat", "2", "read", "1"}, options).value_or(""),
              "repeat has no end");
    // A byte-order mark at the start is taken; a blank write is the address alone.
    Spit(folder + "/s.txt", "\xEF\xBB\xBFselect 0xA0\nwrite  \nread 1\n");
    const clirun::Result run = clirun::Run(folder, kTwoEeproms + " --script s.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    // The row holds the single byte a0, so nothing followed the address.
    EXPECT_NE(run.out.find("Write\tc1\ta0 \n"), std::string::npos) << run.out;
}

// An expect compares the read it follows: after a select, or after a block
// meant to read that read nothing, there is none to compare.
TEST(ScriptChecks, ExpectNeverComparesAnOlderRead) {
    const std::string folder = Folder("older");
    Spit(folder + "/s.txt",
         "select 0xA0\n"
         "write 00\n"
         "read 1\n"
         "select 0xA2\n"
         "expect 10\n"
         "select 0xA0\n"
         "read 1\n"
         "repeat 0\n"
         "  read 1\n"
         "end\n"
         "expect 11\n"
         "read 1\n"
         "select 0xA0\n"
         "expect 12\n");
    const clirun::Result run = clirun::Run(folder, kTwoEeproms + " -q --script s.txt");
    EXPECT_EQ(run.status, 1);
    // The message names the line that dropped the read: the select here, the block's end in the
    // next check.
    EXPECT_NE(run.err.find("Error: s.txt line 5: expected 10, got nothing: nothing read since "
                           "line 4\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Error: s.txt line 11: expected 11, got nothing: nothing read since "
                           "line 10\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Checks: 1 passed, 2 failed"), std::string::npos) << run.err;
}

// A passing and a failing expect, a repeat and a delay: the messages, the
// verdict and status 1, and a JUnit report an XML reader takes.
TEST(ScriptChecks, VerdictAndJunit) {
    const std::string folder = Folder("verdict");
    Spit(folder + "/board.txt",
         "select 0xA0\n"
         "write 00\n"
         "read 4\n"
         "expect \"10 11 ?? 13\"\n"
         "repeat 2\n"
         "  write 02\n"
         "  read 2\n"
         "  expect \"12 14\"\n"
         "  delay 5\n"
         "end\n"
         "print board <1> done\n");
    const clirun::Result run =
        clirun::Run(folder, kTwoEeproms + " -q --script board.txt --junit report.xml");
    EXPECT_EQ(run.status, 1);
    // Compared whole: with -q only the text of print reaches stdout.
    EXPECT_EQ(run.out, "board <1> done\n");
    const std::string failure = "Error: board.txt line 8: expected 12 14, got 12 13 (byte 1)\n";
    // The text doubled demands both rounds' errors one right after the other, so a failed check
    // does not end the run by default and nothing is printed between them.
    EXPECT_NE(run.err.find(failure + failure), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Checks: 1 passed, 2 failed\n"), std::string::npos) << run.err;
    ASSERT_TRUE(ValidXml(folder + "/report.xml")) << Slurp(folder + "/report.xml");
    const std::string xml = Slurp(folder + "/report.xml");
    EXPECT_NE(xml.find("tests=\"3\" failures=\"2\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testcase classname=\"board.txt\" name=\"board.txt line 4: expect 10 "
                       "11 ?? 13\" time=\""),
              std::string::npos)
        << xml;
    // A repeated check is named by its round.
    for (const char* round : {"round 1", "round 2"}) {
        EXPECT_NE(xml.find("name=\"board.txt line 8, " + std::string(round) + ": expect 12 14\""),
                  std::string::npos)
            << xml;
    }
    EXPECT_NE(xml.find("<failure message=\"expected 12 14, got 12 13 (byte 1)\"/>"),
              std::string::npos)
        << xml;
    // Time, date and host differ from run to run, so these are matched only up to where the
    // changing part begins.
    for (const char* attribute : {" timestamp=\"20", " hostname=\"",
                                  "<testsuite name=\"board.txt\" "
                                  "tests=\"3\" failures=\"2\" "
                                  "errors=\"0\" time=\""}) {
        EXPECT_NE(xml.find(attribute), std::string::npos) << attribute << xml;
    }

    // --stop-on-error ends at the first failed check.
    const clirun::Result stopped = clirun::Run(
        folder, kTwoEeproms + " -q --stop-on-error --script board.txt --junit report.xml");
    EXPECT_EQ(stopped.status, 1);
    // The run ends in round 1, before the print on the last line is reached.
    EXPECT_EQ(stopped.out, "");
    EXPECT_NE(stopped.err.find("Checks: 1 passed, 1 failed\n"), std::string::npos) << stopped.err;

    // All passing: status 0.
    const clirun::Result passing =
        clirun::Run(folder, kTwoEeproms + " -q select 0xA2 write 00 read 2 expect \"20 21\"");
    EXPECT_EQ(passing.status, 0) << passing.err;
    EXPECT_NE(passing.err.find("Checks: 1 passed, 0 failed\n"), std::string::npos);

    // A message shown is the report's error, its text in the element too.
    const clirun::Result told =
        clirun::Run(folder, kTwoEeproms + " -q --junit told.xml select 0x30 read 1 expect 00");
    EXPECT_EQ(told.status, 1);
    const std::string toldXml = Slurp(folder + "/told.xml");
    // The line breaks in the element's text are written as &#10;.
    EXPECT_NE(toldXml.find(">2 messages shown:&#10;The slave list has no entry 0x30.&#10;"),
              std::string::npos)
        << toldXml;

    // One file cannot be both the log and the report.
    const clirun::Result both = clirun::Run(
        folder, kTwoEeproms + " --log out.xml --junit ./out.xml select 0xA2 read 1 expect 00");
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--log and --junit name one file"), std::string::npos) << both.err;
}

// A failed mem-verify is a failed check, naming the first address that differs.
TEST(ScriptChecks, AFailedVerifyIsAFailedCheck) {
    const std::string folder = Folder("verify");
    // Only the third byte differs, 99 against the 12 in the bench, hence address 0x0002 and a
    // count of one.
    Spit(folder + "/image.bin", std::string("\x10\x11\x99\x13", 4));
    const clirun::Result run = clirun::Run(
        folder, kTwoEeproms + " -q --junit r.xml --memory 24C02 select 0xA0 mem-verify image.bin");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Checks: 0 passed, 1 failed\n"), std::string::npos) << run.err;
    const std::string xml = Slurp(folder + "/r.xml");
    EXPECT_NE(xml.find("name=\"mem-verify image.bin\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure message=\"the memory differs from the file first at 0x0002 (1 "
                       "byte differs)\"/>"),
              std::string::npos)
        << xml;
}

TEST(ScriptChecks, JunitTextIsAlwaysXml) {
    const std::string folder = Folder("junit");
    JunitReport report;
    // The second member is the failure's text; left empty, the check counts as passed.
    report.Add({"a \"quoted\" <name> & 'more'", ""});
    // Bytes that XML cannot carry as they are: 01 is a control character XML 1.0 forbids, ff never
    // occurs in UTF-8, and c3 starts a two-byte sequence that 28 cannot finish.
    report.Add({std::string("bytes \x01\x7f\xff\xc3\x28 and \xe2\x82\xac", 14), "why\nnot"});
    report.SetError("stopped");
    Result<std::unique_ptr<OutputFile>> file = OutputFile::Open(folder + "/r.xml");
    ASSERT_TRUE(file);
    ASSERT_TRUE(report.WriteTo(**file, "suite <1>").Ok());
    // The checks below read the file back by its path, so the report must be committed first.
    ASSERT_TRUE((*file)->Commit());
    EXPECT_TRUE(ValidXml(folder + "/r.xml")) << Slurp(folder + "/r.xml");
    // Two checks were added, yet three tests are counted: the error set above is a test of its
    // own, neither passed nor failed.
    EXPECT_NE(Slurp(folder + "/r.xml").find("tests=\"3\" failures=\"1\" errors=\"1\""),
              std::string::npos);
}

// A log saved from one session, replayed against a changed bench, names
// exactly the reads that changed; on its own bench it passes.
TEST(ScriptChecks, ReplayNamesTheChangedReads) {
    const std::string folder = Folder("replay");
    const clirun::Result saved = clirun::Run(
        folder, kTwoEeproms +
                    " -q --log saved.csv select 0xA0 write 00 read 4 select 0xA2 write 00 read 2"
                    " get \"1 w\" write \"00 55\" select 0x30");
    ASSERT_EQ(saved.status, 1) << saved.err;  // the select of no slave, a message
    // Kept to find the line numbers below and, at the end, to prove the file is unchanged byte for
    // byte.
    const std::string log = Slurp(folder + "/saved.csv");

    const clirun::Result same = clirun::Run(folder, kTwoEeproms + " -q --replay saved.csv");
    EXPECT_EQ(same.status, 0) << same.err;
    // The three checks are the session's read 4, read 2 and get; a write has nothing to compare
    // and adds none.
    EXPECT_NE(same.err.find("Checks: 3 passed, 0 failed"), std::string::npos) << same.err;
    EXPECT_NE(same.err.find("Note: replay saved.csv: 2 rows skipped"), std::string::npos)
        << same.err;

    // Both texts are 11 characters long, and only the third byte changes. Should the bench no
    // longer hold the first one, replace throws std::out_of_range, so the test cannot go on with
    // an unchanged bench.
    std::string changed = Slurp(TALBUS_TWO_EEPROMS_BENCH);
    changed.replace(changed.find("10 11 12 13"), 11, "10 11 ff 13");
    Spit(folder + "/changed.json", changed);
    const clirun::Result run =
        clirun::Run(folder, "--bench changed.json -q --replay saved.csv --junit r.xml");
    EXPECT_EQ(run.status, 1);
    // The read of four bytes is the log's line 8 (header line 1).
    ASSERT_NE(log.find("Read,04,10 11 12 13 "), std::string::npos) << log;
    EXPECT_NE(
        run.err.find("Error: saved.csv line 8: expected 10 11 12 13, got 10 11 ff 13 (byte 2)\n"),
        std::string::npos)
        << log << run.err;
    // The first and the last "Error:" are at the same place, so there is just one; the check above
    // has already shown there is one at all.
    EXPECT_EQ(run.err.find("Error:"), run.err.rfind("Error:")) << "only that read:\n" << run.err;
    EXPECT_NE(run.err.find("Checks: 2 passed, 1 failed"), std::string::npos) << run.err;
    EXPECT_TRUE(ValidXml(folder + "/r.xml"));

    // No output replaces the log being replayed, also when a script names it.
    Spit(folder + "/r.txt", "replay saved.csv\n");
    // With --script the log's name stands only inside r.txt, so the script has to be read before
    // any output is opened.
    for (const char* output : {"--junit", "--log"}) {
        for (const char* given : {"--script r.txt", "--replay saved.csv"}) {
            const clirun::Result refused =
                clirun::Run(folder, kTwoEeproms + " -q " + given + " " + output + " saved.csv");
            EXPECT_EQ(refused.status, 2) << output << " " << given;
            EXPECT_EQ(Slurp(folder + "/saved.csv"), log) << output << " " << given;
        }
    }
}

// In the log below, C is written \x43 because a hex escape runs on over every hex digit after it:
// a plain C after \xB2 would be taken into that escape.
TEST(ScriptChecks, ReplayReadsLogsAsTheyAreWritten) {
    // A failed write and its read are skipped; quoted cells and CRLF are CSV.
    const Result<ReplayPlan> plan = ParseReplayLog(
        "Typ,Flag,Data\r\n"
        "\"I\xC2\xB2\x43\",,\"found, \"\"quoted\"\"\"\r\n"
        ",,\r\n"
        "Write,c2,a0 00 \r\n"
        "Read,80,\r\n"
        ",,\r\n"
        "Read,02,01 02 \r\n"
        ",,\r\n"
        "Write,c3,a2 00 01 \r\n"
        "Read,00,\r\n"
        "Read,01,05 \r\n"
        ",,\r\n");
    ASSERT_TRUE(plan) << plan.Error();
    EXPECT_EQ(plan->skippedRows, 3);
    ASSERT_EQ(plan->steps.size(), 2u);
    // The write before it failed: the read's slave is not known.
    EXPECT_FALSE(plan->steps[0].slave);
    EXPECT_EQ(plan->steps[0].readLine, 7);
    EXPECT_EQ(plan->steps[0].expected, (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(plan->steps[1].write);
    // The first byte of the Write row, a2, is the address and is not part of the data.
    EXPECT_EQ(plan->steps[1].written, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(plan->steps[1].readCount, 1);

    EXPECT_EQ(ParseReplayLog("a,b\n").Error(),
              "no Talbus log: its first line is not Typ,Flag,Data");
    EXPECT_EQ(ParseReplayLog("Typ,Flag,Data\nWrite,c2\n").Error(),
              "line 2: a row has three cells: Typ,Flag,Data");
    EXPECT_EQ(ParseReplayLog("Typ,Flag,Data\nRead,zz,\n").Error(),
              "line 2: a Read row needs a Flag byte and hex Data");

    // A read takes the slave of the write right before it, and of no other;
    // the window's tab-separated text reads the same.
    for (const char* text : {"Typ,Flag,Data\nWrite,c2,a0 00 \nRead,00,\n,,\nRead,01,10 \n,,\n"
                             "Read,01,11 \n,,\n",
                             "Typ\tFlag\tData\nWrite\tc2\ta0 00 \nRead\t00\t\n\t\t\n"
                             "Read\t01\t10 \n\t\t\nRead\t01\t11 \n\t\t\n"}) {
        const Result<ReplayPlan> reads = ParseReplayLog(text);
        ASSERT_TRUE(reads) << reads.Error();
        // Here empty rows part the write from the reads, so each becomes its own step: the write,
        // the read of 10 and the read of 11.
        ASSERT_EQ(reads->steps.size(), 3u) << text;
        EXPECT_EQ(reads->steps[1].slave.value_or(0), 0xA0) << text;
        // The step before this one is a read, so the address is not carried any further.
        EXPECT_FALSE(reads->steps[2].slave) << text;
    }
    // A log cut inside its last row is refused.
    for (const char* cut : {"Typ,Flag,Data\r\nWrite,c2,a0 00 \r\nRead,00,\r\nRead,02,10 1",
                            "Typ,Flag,Data\nRead,01,\"10", "Typ\tFlag\tData\nRead\t02\t10"}) {
        // Each text stops before its last line break: within a byte, within an open quote, and
        // after one of two bytes.
        EXPECT_NE(ParseReplayLog(cut).Error().find("the log ends inside this row"),
                  std::string::npos)
            << cut;
    }
}

// A replay waits out a write cycle the saved session waited out by chance,
// sends no read to a slave the log does not name, and a replay of nothing
// fails.
TEST(ScriptChecks, ReplaysThatReplay) {
    const std::string folder = Folder("replays");
    // At time_scale 1 the 20 ms write cycle passes in real time. The session's delay of 60 ms
    // outlasts it, so the saved read never meets a busy slave; the replay has to manage without
    // that delay. Address 0x50 is 0xA0 in the 8-bit form the commands take.
    Spit(folder + "/bench.json", R"({"time_scale": 1, "adapters": [{"product_id": "0x1504",
        "serial": "C1", "slaves": [{"address": "0x50", "size": 256, "page": 8,
                                    "write_cycle_ms": 20}]}]})");
    const std::string bench = " -q --bench bench.json ";
    const clirun::Result saved = clirun::Run(
        folder, bench + "--log saved.csv select 0xA0 write \"00 de ad\" delay 60 write 00 read 2");
    ASSERT_EQ(saved.status, 0) << saved.err;
    const clirun::Result replayed = clirun::Run(folder, bench + "--replay saved.csv");
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_NE(replayed.err.find("Checks: 1 passed, 0 failed"), std::string::npos) << replayed.err;

    // A lone read, with no write before it to name the slave. The select 0xA0 ahead of the replay
    // does not stand in for it.
    Spit(folder + "/reads.csv", "Typ,Flag,Data\r\nRead,02,de ad \r\n,,\r\n");
    const clirun::Result nothing = clirun::Run(folder, bench + "select 0xA0 replay reads.csv");
    // No check failed here, so the status comes from the replay's own error.
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.err.find("Error: replay reads.csv: nothing in the log could be replayed"),
              std::string::npos)
        << nothing.err;
    EXPECT_NE(nothing.err.find("Checks: 0 passed, 0 failed"), std::string::npos) << nothing.err;
}

// Blocks that run nothing still end on a stop: 10^18 empty rounds would
// otherwise never end.
TEST(ScriptChecks, BlocksThatRunNothingHearAStop) {
    const std::vector<Command> script = {{"repeat", "1000000000", 1},
                                         {"repeat", "1000000000", 2},
                                         {"repeat", "0", 3},
                                         {"read", "1", 4},
                                         {"end", "", 5},
                                         {"end", "", 6},
                                         {"end", "", 7}};
    int asked = 0;
    int ran = 0;
    // The first hook runs a command, and the third decides after each outcome whether to go on: it
    // says yes 999 times and no on the 1000th call. Both counters are captured by reference, so
    // they must outlive the engine.
    ScriptEngine engine({[&](const Command&) {
                             ++ran;
                             return CommandOutcome{};
                         },
                         [](const Command&, const CheckResult&) {},
                         [&](const CommandOutcome&) { return ++asked < 1000; },
                         [](const Command&) { return std::string(); }});
    EXPECT_FALSE(engine.Run(script));
    // Exactly 1000 shows two things: the hook is asked even though no command runs, and after its
    // first no the engine leaves both loops without asking again.
    EXPECT_EQ(asked, 1000);
    // repeat and end are handled inside the engine and never reach the first hook, and the read
    // lies in a block of 0 rounds.
    EXPECT_EQ(ran, 0);
}

// A delay ends at once on Ctrl+C.
TEST(ScriptChecks, DelayEndsAtOnceOnInterrupt) {
    const std::string folder = Folder("delay");
    const std::string err = folder + "/err.txt";
    const std::string bench = TALBUS_TWO_EEPROMS_BENCH;
    // The delay is ten minutes, so the test can finish promptly only if the signal cuts it short.
    // The expect before it gives the verdict something to count.
    Spit(folder + "/s.txt", "select 0xA0\nread 1\nexpect ??\ndelay 600000\nprint after\n");
    const std::string script = folder + "/s.txt";
    // clirun::Run hands back a finished run, while this test needs the pid of a running one, so it
    // builds the arguments itself. The list must end in nullptr, and the strings behind the
    // pointers must live until the spawn returns.
    const char* argv[] = {TALBUS_CLI_PATH, "--bench",      bench.c_str(), "-q",
                          "--script",      script.c_str(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Sends the child's stderr, descriptor 2, to a file that can be read while the child still
    // runs.
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(
        posix_spawn(&pid, TALBUS_CLI_PATH, &files, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    // Waits for the line that shows the adapter is open, at most 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && Slurp(err).find("Status: Quorvex: QVX") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Gives the read and the expect time to finish, so the signal arrives during the delay; an
    // earlier one would stop the run at another line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The program must end by its own exit: a child killed by the signal would not count as exited
    // and would have no status to read.
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(Slurp(err).find("Status: Quorvex: None"), std::string::npos);
    EXPECT_NE(Slurp(err).find("Stopped by signal 2 at line 4.\nChecks: 1 passed, 0 failed\n"),
              std::string::npos)
        << Slurp(err);
}

}  // namespace
