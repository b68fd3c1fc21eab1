// talbus-cli stopped by a signal in the middle of a scan of a silent adapter
// (each probe waits its full time-out): it cancels, disconnects and exits with
// 128 + the signal; a second SIGINT ends it at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// POSIX leaves it to the program to declare this; the child is given the test's own environment
// through it.
extern char** environ;

namespace {

// Reads the file anew on each call, so it can poll output that the running child is still writing.
std::string Slurp(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CliSignals, StopCancelsReleasesAndSaysWhich) {
    struct Case {
        const char* name;
        int signal;
        int sent;
        int status;
        bool released;
    };
    // 130 is 128 + 2 for SIGINT and 143 is 128 + 15 for SIGTERM. After two SIGINTs the status is
    // the same, but the adapter's closing status line must be absent.
    const Case cases[] = {
        {"Interrupt", SIGINT, 1, 130, true},
        {"Terminate", SIGTERM, 1, 143, true},
        {"InterruptTwice", SIGINT, 2, 130, false},
    };
    for (const Case& c : cases) {
        const std::string out = testing::TempDir() + "cli-signal-out.txt";
        const std::string err = testing::TempDir() + "cli-signal-err.txt";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The rows share these files, so O_TRUNC is needed: a status line left by the row before
        // would end the wait below too early.
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const char* argv[] = {TALBUS_CLI_PATH, "--bench", TALBUS_SILENT_BENCH,
                              "write",         "00",      nullptr};
        pid_t pid = 0;
        // Started without a shell, so pid is the program itself and the signals reach it directly.
        ASSERT_EQ(
            posix_spawn(&pid, TALBUS_CLI_PATH, &files, nullptr, const_cast<char**>(argv), environ),
            0);
        posix_spawn_file_actions_destroy(&files);
        // Wait until the scan of Connect has begun.
        for (int i = 0; i < 200 && Slurp(err).find("Status: Quorvex: QVX-M") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 0; i < c.sent; ++i) {
            kill(pid, c.signal);
            // Pending signals of one kind merge into one, so the gap lets the first SIGINT arrive
            // before the second is sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid) << c.name;
        // The program must exit by itself; death by the signal would fail here.
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
        const std::string errText = Slurp(err);
        const std::string outText = Slurp(out);
        // Compares both ways: the line must be there when released is true and missing when it is
        // false.
        EXPECT_EQ(errText.find("Status: Quorvex: None") != std::string::npos, c.released)
            << c.name << "\n"
            << errText;
        if (c.released) {
            EXPECT_NE(outText.find("I²C\t\tScan cancelled after "), std::string::npos)
                << c.name << "\n"
                << outText;
            EXPECT_EQ(outText.find("Write"), std::string::npos)
                << c.name << ": the rest is skipped";
            EXPECT_EQ(errText.find("Error:"), std::string::npos) << c.name << ": no message box";
        }
    }
}

}  // namespace
