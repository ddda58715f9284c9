#pragma once

// A main thread the test does not run: the model's work meets its worker threads as it does
// under the desktop's event loop.

#include "support/concurrency/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace TessalyModelTest {

/// A main executor over a thread of its own that runs posted work as soon as it comes, in
/// posting order, and delayed work when it falls due on the steady clock. Any thread may post;
/// work posted after stop() is dropped, as the desktop's executor drops it after shutdown.
class ThreadMainExecutor : public Support::MainExecutor {
public:
    ThreadMainExecutor() : thread_([this] { drain(); }), mainThread_(thread_.get_id()) {}
    ~ThreadMainExecutor() override { stop(); }
    ThreadMainExecutor(const ThreadMainExecutor&) = delete;
    ThreadMainExecutor& operator=(const ThreadMainExecutor&) = delete;

    void post(std::function<void()> work) override { postAfter(Clock::duration::zero(), std::move(work)); }

    void postAfter(Clock::duration delay, std::function<void()> work) override {
        {
            std::scoped_lock lock(mutex_);
            if (stopped_) return;
            queue_.emplace(std::pair(Clock::now() + delay, sequence_++), std::move(work));
        }
        changed_.notify_one();
    }

    bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }

    /// Drops the work still queued and ends the thread once the running piece returns. Any
    /// thread but the main one.
    void stop() {
        std::map<Key, std::function<void()>> dropped;
        {
            std::scoped_lock lock(mutex_);
            stopped_ = true;
            dropped.swap(queue_);
        }
        changed_.notify_one();
        if (thread_.joinable() && !isMainThread()) thread_.join();
    }

private:
    // Due time, then posting order.
    using Key = std::pair<Clock::time_point, std::uint64_t>;

    void drain() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            if (queue_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto first = queue_.begin();
            if (first->first.first > Clock::now()) {
                changed_.wait_until(lock, first->first.first);
                continue;
            }
            auto work = std::move(first->second);
            queue_.erase(first);
            lock.unlock();
            try {
                work();
            } catch (const std::exception& error) {
                ADD_FAILURE() << "main-thread work threw: " << error.what();
            }
            work = nullptr; // what the work holds goes here, not under the lock
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, std::function<void()>> queue_;
    std::uint64_t sequence_ = 0;
    bool stopped_ = false;
    std::thread thread_;
    const std::thread::id mainThread_;
};

} // namespace TessalyModelTest
