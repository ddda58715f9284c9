#pragma once

#include "support/files/AtomicFile.hpp"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace KeloAPIKitTest {

/// A file name no other call of this process uses.
inline std::filesystem::path scratchFile(const std::string& prefix) {
    static int counter = 0;
    return std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

struct CommandResult {
    int status = -1; ///< the exit status; -1 when the command did not exit normally
    std::string output;
};

/// Runs `command` through /bin/sh with `input` on its standard input and returns what it
/// printed on standard output. For test peers such as /usr/bin/python3 and secret-tool.
inline CommandResult runCommand(const std::string& command, const std::string& input = {}) {
    const auto file = scratchFile("kelo-test-input");
    Support::writeFileAtomically(file, input, 0600);
    CommandResult result;
    if (FILE* pipe = ::popen((command + " < '" + file.string() + "'").c_str(), "r")) {
        char chunk[4096];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
            result.output.append(chunk, n);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::remove(file);
    return result;
}

/// Runs a Python program with Debian's interpreter, whose standard library the tests trust.
inline std::string runPython(const std::string& program, const std::string& input) {
    const auto script = scratchFile("kelo-test-script");
    Support::writeFileAtomically(script, program, 0600);
    const CommandResult result = runCommand("/usr/bin/python3 '" + script.string() + "'", input);
    std::filesystem::remove(script);
    EXPECT_EQ(result.status, 0) << "python failed";
    return result.output;
}

} // namespace KeloAPIKitTest
