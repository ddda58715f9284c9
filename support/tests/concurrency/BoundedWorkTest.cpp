#include "support/concurrency/BoundedWork.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

using Support::BoundedWork;
using namespace std::chrono_literals;

namespace {

/// Stands for what a piece of work holds, such as a lock: it says when it is let go, and takes a
/// while to let go, so that a caller told of the result before then would see it still held.
struct Held {
    explicit Held(std::shared_ptr<std::atomic<bool>> flag) : released(std::move(flag)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    std::shared_ptr<std::atomic<bool>> released;
    ~Held() {
        std::this_thread::sleep_for(50ms);
        released->store(true);
    }
};

/// What a library keeps for each thread that uses it (its state for that thread), let go as the
/// thread ends, taking a while as Held does.
struct PerThread {
    std::shared_ptr<std::atomic<bool>> released;
    ~PerThread() {
        if (!released) return;
        std::this_thread::sleep_for(50ms);
        released->store(true);
    }
};
thread_local PerThread perThread;

} // namespace

TEST(BoundedWork, WhatTheWorkReturnsOrThrowsWithinTheWaitReachesTheCaller) {
    EXPECT_EQ(BoundedWork::run<int>(10s, [] { return 42; }), 42);
    EXPECT_THROW(BoundedWork::run<int>(10s, []() -> int { throw std::runtime_error("no answer"); }),
                 std::runtime_error);
}

// The work's hold goes before its result comes back: a caller taking the same lock again at once
// (as the next look at a recorded place does) finds it free.
// Nor does its thread outlive the result: a program that exits right after it would otherwise
// exit around a thread still inside a library.
TEST(BoundedWork, WhatTheWorkCapturedAndItsThreadAreGoneBeforeItsResultComesBack) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "it throws" : "it returns");
        const auto released = std::make_shared<std::atomic<bool>>(false);
        const auto threadEnded = std::make_shared<std::atomic<bool>>(false);
        auto held = std::make_shared<Held>(released);
        try {
            BoundedWork::run<int>(10s, [held = std::move(held), threadEnded, fails] {
                perThread.released = threadEnded;
                if (fails) throw std::runtime_error("no answer");
                return 1;
            });
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(released->load());
        EXPECT_TRUE(threadEnded->load());
    }
}

// Past the wait the caller goes on; the work ends later, once what it waits on answers.
TEST(BoundedWork, PastTheWaitTheCallerGoesOnWithoutTheWork) {
    auto answer = std::make_shared<std::promise<void>>();
    auto ended = std::make_shared<std::promise<void>>();
    const auto answered = answer->get_future().share();
    auto finished = ended->get_future();
    const auto result = BoundedWork::run<int>(20ms, [answered, ended] {
        answered.wait();
        ended->set_value();
        return 7;
    });
    EXPECT_FALSE(result.has_value());
    answer->set_value();
    EXPECT_EQ(finished.wait_for(60s), std::future_status::ready);
}
