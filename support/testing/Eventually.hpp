#pragma once

#include <chrono>
#include <thread>

namespace SupportTest {

/// Long enough for any loaded machine; a test that passes never waits for it.
inline constexpr auto generousDeadline = std::chrono::seconds(20);

/// Polls `condition` until it holds or the deadline passes; returns its last answer. For
/// waiting on another thread's progress without a sleep that guesses how long it takes.
template <class Condition>
bool eventually(Condition condition, std::chrono::steady_clock::duration deadline = generousDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace SupportTest
