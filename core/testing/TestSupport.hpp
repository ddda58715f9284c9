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

/// A document with the day of its front matter ("created:", "updated:") marked: a document written
/// just before midnight and one rendered to compare with it just after differ there alone.
inline std::string daysMarked(std::string text) {
    for (const std::string key : {"\ncreated: ", "\nupdated: "})
        if (const auto at = text.find(key); at != std::string::npos && at + key.size() + 10 <= text.size())
            text.replace(at + key.size(), 10, "{day}");
    return text;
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

/// Runs `program` to its end, with `environment` added to ours, and kills it (SIGKILL) as one of
/// its threads is about to make its `n`-th call of one of `calls` (strace's names,
/// comma-separated, each counted on its own per thread). bin/KillAtCall does it where the kernel
/// lets it, stopping the program only at those calls; elsewhere strace, which stops it at every
/// call and costs several times as much. The status is -1 when the kill came, as a program ended
/// by a signal has under strace.
inline CommandResult runKilledAtCall(const std::string& calls, int n, std::vector<std::string> program,
                                     std::map<std::string, std::string> environment = {}) {
    static const std::string killer = fs::path(TESSALY_BINARY_DIR) / "bin" / "KillAtCall";
    static const bool usable = run({killer, "write", "1", "sh", "-c", "echo probe"}).status == 137;
    std::vector<std::string> arguments;
    if (usable) {
        arguments = {killer, calls, std::to_string(n)};
    } else {
        arguments = {"strace", "-f", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                     "inject=" + calls + ":signal=SIGKILL:when=" + std::to_string(n)};
    }
    arguments.insert(arguments.end(), program.begin(), program.end());
    auto result = run(std::move(arguments), std::move(environment));
    if (usable && result.status == 137) result.status = -1;
    return result;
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

/// True while `process` holds open a file without a name in `folder`: a write that has not yet
/// linked its file in (the kernel names such a file "<folder>/#<inode> (deleted)").
inline bool writesUnnamedIn(pid_t process, const fs::path& folder) {
    const std::string prefix = folder.string() + "/#";
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + std::to_string(process) + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code unreadable;
        const std::string target = fs::read_symlink(it->path(), unreadable).string();
        if (!unreadable && target.starts_with(prefix) && target.ends_with(" (deleted)")) return true;
    }
    return false;
}

/// Runs `work` over and over in a child process and kills it (SIGKILL) while it writes: once a
/// write shows in `folder` (a hidden entry under a temporary name, or a file without a name the
/// child holds open there) and `delay` more has passed, the child is frozen (SIGSTOP) until one
/// is seen while it stands still, and killed then; after `limit` it is killed wherever it is.
/// Hidden entries left by earlier calls are removed first. Returns true when the kill landed in
/// the middle of a write, which it always does within `limit`. The child is a fork of the test
/// running `work` in place, not a program, which is why it is not a Support::ChildProcess.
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
    const auto writing = [&] { return hiddenEntries(folder) > 0 || writesUnnamedIn(child, folder); };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!writing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::this_thread::sleep_for(delay);
    // A write seen while the child stands still is one the kill interrupts, however the
    // scheduler has let the child run since the entry was first seen.
    bool interrupted = false;
    for (;;) {
        ::kill(child, SIGSTOP);
        int status = 0;
        if (::waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status))
            return hiddenEntries(folder) > 0; // it ended on its own: `work` threw
        if ((interrupted = writing()) || std::chrono::steady_clock::now() >= deadline) break;
        ::kill(child, SIGCONT);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return interrupted;
}

} // namespace TessalyCoreTest
