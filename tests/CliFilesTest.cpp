// talbus-cli with files and outputs a careless or hostile user gives it: logs
// that must not be clobbered, text that must not reach the terminal raw, and
// outputs that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A file that can't be opened gives an empty string instead of an error, so a missing output shows
// up as a failed comparison in the caller. Binary mode keeps the CRLF line ends that the log check
// compares.
std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The stream is a temporary, so it is flushed and closed before this returns and a CLI started
// next sees the whole text.
void Spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder for one case.
std::string Folder(const std::string& name) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const std::string folder =
        testing::TempDir() + "cli-files-" + name + "-" + std::to_string(::getpid());
    // Removing first matters because process ids are reused: an old log or temporary file would
    // otherwise distort a later run.
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

struct CliRun {
    // Stays -1 when the shell did not exit normally, a value no exit code can match.
    int status = -1;
    std::string err;
};

// Runs talbus-cli through the shell (for redirections), in `folder`.
CliRun Cli(const std::string& folder, const std::string& arguments, const std::string& tail = "") {
    const std::string err = folder + "/.stderr";
    // This whole text is put in double quotes for bash -c, so the outer shell expands dollar signs
    // in it before bash does. The tail comes after the stderr redirection and can therefore be
    // either a redirection of standard output or a pipe.
    const std::string command =
        "cd '" + folder + "' && " + TALBUS_CLI_PATH + " " + arguments + " 2>'" + err + "' " + tail;
    CliRun run;
    const int raw = std::system(("bash -c \"" + command + "\"").c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = Slurp(err);
    return run;
}

// The pipeline's status is grep's, so 0 means a name starting with .talbus- was found. ls needs -a
// to list dot files; the .stderr file that Cli leaves does not match.
bool HasTemporary(const std::string& folder) {
    return std::system(("ls -a '" + folder + "' | grep -q '^\\.talbus-'").c_str()) == 0;
}

// Goes into the command unquoted, so the bench path must not contain blanks.
const std::string kBench = std::string("--bench ") + TALBUS_EEPROM_BENCH;

TEST(CliFiles, LogNeverClobbersWhatItWasNotAskedToWrite) {
    struct Case {
        // Also names the case's folder, so it must be unique within the table.
        const char* name;
        std::string setup;  // shell commands run in the folder first
        std::string arguments;
        int status;
        std::string check;  // a shell test run in the folder afterwards
    };
    const std::string bench = std::string(TALBUS_EEPROM_BENCH);
    // The FIFO case starts its reader in the background because opening a FIFO for writing waits
    // for a reader; the short sleep lets cat finish got.txt. The 250-letter name fits the usual
    // 255-byte limit but leaves only 5 bytes, so a temporary name built by adding a longer suffix
    // to it would fail.
    const Case cases[] = {
        {"LogIsTheScript", "printf 'scan\\n' > s.txt", kBench + " --script s.txt --log s.txt", 2,
         "[ \"$(cat s.txt)\" = scan ]"},
        {"LogIsTheScriptByAnotherPath", "printf 'scan\\n' > s.txt; ln -s s.txt other",
         kBench + " --script ./s.txt --log ../$(basename $PWD)/other", 2,
         "[ \"$(cat s.txt)\" = scan ] && [ -L other ]"},
        {"LogIsTheBench", "cp '" + bench + "' b.json", "--bench b.json --log b.json", 2,
         "cmp -s b.json '" + bench + "'"},
        {"UsageErrorLeavesLog", "echo old > log.csv", kBench + " --adapter 5 --log log.csv", 2,
         "[ \"$(cat log.csv)\" = old ]"},
        {"BadFirstScriptLineLeavesLog", "echo old > log.csv; printf 'frobnicate\\n' > s.txt",
         kBench + " --script s.txt --log log.csv", 2, "[ \"$(cat log.csv)\" = old ]"},
        {"LinkStaysALink", "echo old > real.csv; ln -s real.csv link.csv",
         kBench + " --log link.csv scan", 0, "[ -L link.csv ] && grep -q '^Typ,Flag' real.csv"},
        {"DanglingLinkGetsItsTarget", "ln -s made.csv link.csv", kBench + " --log link.csv scan", 0,
         "[ -L link.csv ] && grep -q '^Typ,Flag' made.csv"},
        {"FifoWrittenInPlace", "mkfifo f; (cat f > got.txt &)", kBench + " --log f scan", 0,
         "sleep 0.2; [ -p f ] && grep -q '^Typ,Flag' got.txt"},
        {"DeviceWrittenInPlace", "ln -s /dev/null null", kBench + " --log null scan", 0,
         "[ -c /dev/null ] && [ -L null ]"},
        {"FullDeviceIsAWriteError", "true", kBench + " --log /dev/full scan", 2,
         "[ -c /dev/full ]"},
        {"ModeKept", "echo old > log.csv; chmod 640 log.csv", kBench + " --log log.csv scan", 0,
         "[ \"$(stat -c %a log.csv)\" = 640 ] && grep -q '^Typ,Flag' log.csv"},
        {"LongNameWorks", "true", kBench + " --log " + std::string(250, 'n') + " scan", 0,
         "[ -s " + std::string(250, 'n') + " ]"},
        {"MissingFolder", "true", kBench + " --log no/such.csv scan", 2, "true"},
    };
    for (const Case& c : cases) {
        const std::string folder = Folder(c.name);
        ASSERT_EQ(std::system(("cd '" + folder + "' && " + c.setup).c_str()), 0) << c.name;
        const CliRun run = Cli(folder, c.arguments, ">/dev/null");
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
        EXPECT_EQ(std::system(("cd '" + folder + "' && " + c.check).c_str()), 0) << c.name;
        // Checked after refused and failed runs too, since those are the ones likely to leave a
        // half-made file behind.
        EXPECT_FALSE(HasTemporary(folder)) << c.name;
    }
}

TEST(CliFiles, ReadOnlyLogIsRefusedForAUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run as another user";
    }
    const std::string folder = Folder("read-only");
    // The folder is open to everyone, so the other user could replace the log by renaming a new
    // file over it. Only the log's own 444 mode is left as a ground for refusal.
    ASSERT_EQ(std::system(
                  ("cd '" + folder + "' && echo old > log.csv && chmod 444 log.csv && chmod 777 .")
                      .c_str()),
              0);
    const std::string command = std::string("cd '") + folder + "' && setpriv --reuid=65534 " +
                                "--regid=65534 --clear-groups " + TALBUS_CLI_PATH + " " + kBench +
                                " --log log.csv scan >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    EXPECT_EQ(Slurp(folder + "/log.csv"), "old\n");
}

TEST(CliFiles, OwnerKeptWhenRunAsRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    const std::string folder = Folder("owner");
    ASSERT_EQ(
        std::system(
            ("cd '" + folder + "' && echo old > log.csv && chown 65534:65534 log.csv").c_str()),
        0);
    EXPECT_EQ(Cli(folder, kBench + " --log log.csv scan", ">/dev/null").status, 0);
    struct stat info {};
    ASSERT_EQ(::stat((folder + "/log.csv").c_str(), &info), 0);
    // A replacement file created by root would belong to 0, so 65534 shows that the owner survived
    // the write.
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

TEST(CliFiles, OutputThatCannotBeWrittenEndsInOrder) {
    const std::string folder = Folder("output");
    // A reader gone away: no death by SIGPIPE, the adapter released, the log
    // finished, 141. The rows outgrow any pipe's buffer, so the reader's exit
    // is met whatever the timing.
    std::string reads;
    // 600 reads of 128 ask for 76,800 bytes, more than Linux's default 65,536-byte pipe buffer
    // even before they are formatted as text.
    for (int i = 0; i < 600; ++i) {
        reads += " read 128";
    }
    // The backslash keeps the outer shell from expanding PIPESTATUS, which only bash knows.
    // Without the explicit exit, the status would be that of head, not of the CLI.
    CliRun run = Cli(folder, kBench + " --log log.csv scan select 0xA0" + reads,
                     "| head -c 1 >/dev/null; exit \\${PIPESTATUS[0]}");
    EXPECT_EQ(run.status, 141) << run.err;
    // 141 is 128 + 13, which a shell also reports for a process killed by SIGPIPE. This closing
    // status line and the finished log tell an orderly end from such a death.
    EXPECT_NE(run.err.find("Status: Quorvex: None"), std::string::npos) << run.err;
    EXPECT_EQ(Slurp(folder + "/log.csv").rfind("Typ,Flag,Data\r\n", 0), 0u);
    EXPECT_FALSE(HasTemporary(folder));
    // A full device: 2 and a message.
    run = Cli(folder, kBench + " scan", ">/dev/full");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write to standard output: No space left on device"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Status: Quorvex: None"), std::string::npos) << run.err;
}

TEST(CliFiles, OutsideTextIsEscapedAndShort) {
    const std::string folder = Folder("escape");
    // The doubled backslashes put JSON escapes in the file, so the control characters come into
    // being only when the CLI parses the key.
    Spit(folder + "/evil.json",
         "{\"adapters\":[{\"product_id\":\"0x1504\",\"\\u001b]0;owned\\u0007\\u001b[2J\":1}]}");
    CliRun run = Cli(folder, "--bench evil.json");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\\x1B]0;owned\\x07\\x1B[2J"), std::string::npos) << run.err;

    // 5u << 20 is 5,242,880 letters, yet the message must stay under 400 bytes: it quotes the
    // start of the value and marks the cut with an ellipsis.
    Spit(folder + "/huge.json",
         "{\"adapters\":[{\"product_id\":\"0x1504\",\"slaves\":[{\"address\":80,\"data\":\"" +
             std::string(5u << 20, 'z') + "\"}]}]}");
    run = Cli(folder, "--bench huge.json");
    EXPECT_EQ(run.status, 2);
    EXPECT_LT(run.err.size(), 400u) << run.err.substr(0, 400);
    EXPECT_NE(run.err.find("zzz\u2026\" is not a hex byte"), std::string::npos) << run.err;

    // The valid first line makes the expected line number 2, so a fixed or zero-based number would
    // fail.
    Spit(folder + "/s.txt", "scan\n\x1b[2Jnuke\n");
    run = Cli(folder, kBench + " --script s.txt", ">/dev/null");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("s.txt line 2: unknown command \"\\x1B[2Jnuke\""), std::string::npos)
        << run.err;

    // Blanks around and between the words are not significant.
    Spit(folder + "/blanks.txt", "  select   0xA0  \nread  4\nread 4 \n");
    run = Cli(folder, kBench + " --script blanks.txt", ">/dev/null");
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
