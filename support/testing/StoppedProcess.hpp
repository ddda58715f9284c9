#pragma once

#include "support/testing/Eventually.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>

namespace SupportTest {

/// Whether every thread of `pid` stands still: stopped by a signal, or already ended. False
/// when the process is gone.
inline bool standsStill(pid_t pid) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    bool any = false;
    for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
        std::ifstream in(it->path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue; // the thread ended meanwhile
        // "tid (name) S …": the name may hold spaces and parentheses, the state follows the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) return false;
        const char state = line[close + 2];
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
