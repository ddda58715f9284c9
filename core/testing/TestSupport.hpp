#pragma once

// Helpers shared by the core tests: scratch folders, files and external tools as peers.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace TessalyCoreTest {

namespace fs = std::filesystem;

/// A fresh folder under the build tree, removed at the end of the test.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) {
        static std::random_device seed;
        path_ = fs::path(TESSALY_BINARY_DIR) / "test-scratch" / (name + "-" + std::to_string(seed()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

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
    int status = -1;
    std::string output;
};

/// Runs a shell command and returns its exit status and standard output.
inline CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string shellQuoted(const fs::path& path) {
    std::string text = "'";
    for (char c : path.string())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

/// The first field of `sha256sum` for the file.
inline std::string sha256sum(const fs::path& path) {
    return run("sha256sum " + shellQuoted(path)).output.substr(0, 64);
}

inline int hiddenEntries(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        count += it->path().filename().string().starts_with(".");
    return count;
}

/// Runs `work` over and over in a child process and kills it (SIGKILL) while it writes: once a
/// hidden entry (a write in progress under a temporary name) has shown up in `folder` and
/// `delay` more has passed, the child is frozen (SIGSTOP) until one is seen while it stands
/// still, and killed then; after `limit` it is killed wherever it is. Hidden entries left by
/// earlier calls are removed first. Returns true when the kill left a temporary file behind,
/// i.e. it landed in the middle of a write, which it always does within `limit`.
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
    // A write seen while the child stands still is one the kill interrupts, however the
    // scheduler has let the child run since the entry was first seen.
    for (;;) {
        ::kill(child, SIGSTOP);
        int status = 0;
        if (::waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status))
            return hiddenEntries(folder) > 0; // it ended on its own: `work` threw
        if (hiddenEntries(folder) > 0 || std::chrono::steady_clock::now() >= deadline) break;
        ::kill(child, SIGCONT);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return hiddenEntries(folder) > 0;
}

} // namespace TessalyCoreTest
