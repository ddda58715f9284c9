#pragma once

#include <chrono>
#include <functional>
#include <source_location>

namespace Support {

/// The main actor's executor: work posted here runs, one piece at a time and in posting order,
/// on the main thread. Worker threads reach the application model only through it. The desktop
/// shell implements it over the GUI thread; tests use ManualExecutor.
class MainExecutor {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~MainExecutor() = default;

    /// Queues `work` to run on the main thread. Any thread.
    virtual void post(std::function<void()> work) = 0;

    /// Queues `work` to run on the main thread once `delay` has passed; work due at the same
    /// time runs in posting order. Any thread.
    virtual void postAfter(Clock::duration delay, std::function<void()> work) = 0;

    /// True on the thread the posted work runs on. Any thread.
    virtual bool isMainThread() const = 0;

    /// Ends the program with a message naming the caller when called off the main thread: a
    /// model touched from a worker is a fault to find at once, not a race to find later.
    void assertMain(std::source_location where = std::source_location::current()) const;
};

} // namespace Support
