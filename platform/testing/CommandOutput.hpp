#pragma once

// Runs the independent peers (idn2, python3's urllib, jq) that check the platform's records
// from the outside.

#include <cstdio>
#include <optional>
#include <string>
#include <sys/wait.h>

namespace KeloAPIKitTest {

/// `text` as one single-quoted word of a shell command line.
inline std::string shellWord(const std::string& text) {
    std::string word = "'";
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

/// What `commandLine` prints on standard output; nullopt when it cannot start or exits with a
/// status other than 0 (its standard error goes to the test log).
inline std::optional<std::string> commandOutput(const std::string& commandLine) {
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

} // namespace KeloAPIKitTest
