#pragma once

#include "support/concurrency/MainExecutor.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace Support {

/// The main executor of tests: nothing runs until the test says so, and time passes only when
/// the test advances the fake clock, so what the model does is the same on every run.
///
/// The main thread is the thread that made the executor. post() and postAfter() may be called
/// from any thread; the run calls belong on the main thread. Work that throws leaves the run
/// call with its exception, already removed from the queue.
class ManualExecutor : public MainExecutor {
public:
    ManualExecutor();

    void post(std::function<void()> work) override;
    void postAfter(Clock::duration delay, std::function<void()> work) override;
    bool isMainThread() const override;

    /// The fake clock; it starts at the clock's epoch and moves only in advance().
    Clock::time_point now() const;

    /// Runs the oldest ready piece of work; false when none was ready. Delayed work becomes
    /// ready only through advance().
    bool runOne();

    /// Runs ready work, including work it posts, until none is left; returns how many ran.
    std::size_t runAll();

    /// Lets `duration` pass as a main loop would: runs the ready work, then each piece of
    /// delayed work that falls due within the duration, in order of due time (then posting
    /// order), with the clock set to its due time and the ready work it posts run after it.
    /// The clock ends `duration` later. Returns how many pieces ran.
    std::size_t advance(Clock::duration duration);

private:
    std::function<void()> takeReady();

    const std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> ready_;
    // Keyed by due time, then by a posting sequence, so equal due times keep posting order.
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> delayed_;
    std::uint64_t sequence_ = 0;
    Clock::time_point now_{};
};

} // namespace Support
