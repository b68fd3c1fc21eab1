// talbus-cli --log and --explain, run as a user runs them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string RunCli(const std::string& arguments, int& status) {
    const std::string command = std::string(TALBUS_CLI_PATH) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    status = WEXITSTATUS(pclose(pipe));
    return out;
}

std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CliLog, LogsTheWholeSessionAndExplainsFlags) {
    const std::string log = testing::TempDir() + "talbus-session.csv";
    std::remove(log.c_str());
    int status = -1;
    const std::string out =
        RunCli(std::string("--bench ") + TALBUS_EEPROM_BENCH + " --explain --log " + log +
                   " write \"00 aa\" read 2 select 0xa2",
               status);
    EXPECT_EQ(status, 1);  // the last command shows a message box; the log is still written
    EXPECT_EQ(
        out,
        "I²C\t\tI²C slave device found: 0xA0 (7Bit: 0x50)\t\n\n"
        "Write\tc3\ta0 00 aa \tfirst report of the transfer, last report, 3 bytes in this report\n"
        "Read\t00\t\tacknowledged\n\n"
        "Read\t02\t11 12 \t2 bytes\n\n");
    EXPECT_EQ(Slurp(log),
              "Typ,Flag,Data\r\n"
              "I²C,,I²C slave device found: 0xA0 (7Bit: 0x50)\r\n,,\r\n"
              "Write,c3,a0 00 aa \r\nRead,00,\r\n,,\r\n"
              "Read,02,11 12 \r\n,,\r\n");

    // A log that cannot be written is refused before the bus is touched, and
    // an existing file is left as it was.
    const std::string missing = testing::TempDir() + "no-such-folder/x.csv";
    EXPECT_EQ(RunCli(std::string("--bench ") + TALBUS_EEPROM_BENCH + " --log " + missing, status),
              "");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(RunCli(std::string("--bench ") + TALBUS_EEPROM_BENCH + " --log " + testing::TempDir(),
                     status),
              "");
    EXPECT_EQ(status, 2);
}

}  // namespace
