#pragma once

// Runs the built talbus-cli through the shell in a folder of its own, for the
// tests that need the program as a user runs it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace clirun {

inline std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void Spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh, empty folder under the test's temporary folder.
inline std::string Folder(const std::string& name) {
    // The process's own: two runs of the suite at once never share a folder.
    const std::string folder = std::string(::testing::TempDir()) + "cli-" + name + "-" +
                               std::to_string(::getpid());
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// `arguments` as the shell takes them; standard output and error captured.
// `environment`: NAME=VALUE settings for the program alone.
inline Result Run(const std::string& folder, const std::string& arguments,
                  const std::string& environment = "") {
    const std::string command = "cd '" + folder + "' && " + environment + " " + TALBUS_CLI_PATH +
                                " " + arguments + " >.stdout 2>.stderr";
    Result result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = Slurp(folder + "/.stdout");
    result.err = Slurp(folder + "/.stderr");
    return result;
}

}  // namespace clirun
