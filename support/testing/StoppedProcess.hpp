#pragma once

#include "support/testing/Eventually.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>

namespace SupportTest {

/// The state letter of a process or thread from its `stat` file under /proc ('T' for one
/// stopped by a signal, 'Z' for one that ended and was not reaped); '?' when it cannot be read,
/// as when it is gone.
inline char processState(const std::filesystem::path& stat) {
    std::ifstream in(stat);
    std::string line;
    if (!std::getline(in, line)) return '?';
    // "tid (name) S …": the name may hold spaces and parentheses, the state follows the last ')'.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

/// Whether every thread of `pid` stands still: stopped by a signal, or already ended. False
/// when the process is gone.
inline bool standsStill(pid_t pid) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    bool any = false;
    for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
        const char state = processState(it->path() / "stat");
        if (state == '?') continue; // the thread ended meanwhile
        if (state != 'T' && state != 't' && state != 'Z' && state != 'X') return false;
        any = true;
    }
    return !error && any;
}

/// Stops `pid` (SIGSTOP) and returns once all of its threads stand still; false when it could
/// not be signalled or did not stop within the deadline. kill() returns before that: the kernel
/// wakes one thread to take the signal, and until that thread has run and stopped the others,
/// another thread woken by a request goes on and answers it. On a busy machine a stand-in DAW
/// answered a request sent after kill() had returned.
inline bool stopWholly(pid_t pid) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    return eventually([pid] { return standsStill(pid); });
}

} // namespace SupportTest
