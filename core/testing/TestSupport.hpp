#pragma once

// Helpers shared by the core tests: files, outside programs as peers, and interrupted writes.

#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TessalyCoreTest {

namespace fs = std::filesystem;
using SupportTest::ScratchFolder;

inline void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Deterministic pseudo-random bytes, so a digest mismatch can be reproduced.
inline std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xff);
    return bytes;
}

struct CommandResult {
    int status = -1; ///< the exit status; -1 when a signal ended the program
    std::string output, errors;
};

/// Runs a program (looked up in PATH) to its end with `environment` added to ours.
inline CommandResult run(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
    Support::ChildProcess::Options options;
    options.environment = std::move(environment);
    const auto result = Support::ChildProcess::run(std::move(arguments), options, std::chrono::minutes(5));
    return {result.exit.signal == 0 ? result.exit.status : -1, result.output, result.errors};
}

/// Info-ZIP's unzip with `arguments`, reading names as UTF-8 whatever the test's locale.
inline CommandResult unzip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "unzip");
    return run(std::move(arguments), {{"LC_ALL", "C.UTF-8"}});
}

/// The first field of `sha256sum` for the file.
inline std::string sha256sum(const fs::path& path) {
    return run({"sha256sum", path.string()}).output.substr(0, 64);
}

inline int hiddenEntries(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        count += it->path().filename().string().starts_with(".");
    return count;
}

/// Runs `work` over and over in a child process and kills it (SIGKILL) while it writes: as
/// soon as a hidden entry (a write in progress under a temporary name) shows up in `folder`,
/// after `delay` more, or after `limit` at the latest. Hidden entries left by earlier calls
/// are removed first. Returns true when the kill left a temporary file behind, i.e. it landed
/// in the middle of a write. The child is a fork of the test running `work` in place, not a
/// program, which is why it is not a Support::ChildProcess.
inline bool killWhileWriting(const fs::path& folder, const std::function<void()>& work,
                             std::chrono::microseconds delay,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    std::error_code ignored;
    for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored))
        if (it->path().filename().string().starts_with(".")) fs::remove_all(it->path(), ignored);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child must never return into the test runner, whatever `work` throws.
        try {
            for (;;)
                work();
        } catch (...) {
        }
        ::_exit(1);
    }
    if (child < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (hiddenEntries(folder) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return hiddenEntries(folder) > 0;
}

} // namespace TessalyCoreTest
