#include "Tessaly/app/shell/QtMainExecutor.hpp"

#include "support/testing/Eventually.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace QtMainExecutorTests {

using namespace std::chrono_literals;
using TessalyApp::QtMainExecutor;

bool eventuallyServing(const std::function<bool()>& condition) {
    return SupportTest::eventually([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    });
}

TEST(QtMainExecutor, WorkFromAnyThreadRunsOnTheGUIThreadInPostingOrder) {
    QtMainExecutor executor;
    EXPECT_TRUE(executor.isMainThread());
    std::vector<int> ran;
    std::atomic<bool> offMain = false;
    std::thread worker([&] {
        offMain = !executor.isMainThread();
        for (int i = 0; i < 50; ++i)
            executor.post([&ran, i] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                ran.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(offMain);
    ASSERT_TRUE(eventuallyServing([&] { return ran.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST(QtMainExecutor, DelayedWorkWaitsItsTime) {
    QtMainExecutor executor;
    bool ran = false;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point at;
    executor.postAfter(50ms, [&] {
        ran = true;
        at = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(eventuallyServing([&] { return ran; }));
    EXPECT_GE(at - start, 50ms);
}

/// The timer descriptors this process holds on `clock`, as the kernel lists them in
/// /proc/self/fdinfo ("clockid: 7" for the boot clock).
int timersOnClock(int clock) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(entry.path());
        std::string line;
        bool timer = false, onClock = false;
        while (std::getline(info, line)) {
            if (line.starts_with("clockid:")) {
                timer = true;
                onClock = std::stoi(line.substr(8)) == clock;
            }
        }
        if (timer && onClock) ++count;
    }
    return count;
}

TEST(QtMainExecutor, DelayedWorkCountsOnTheClockThatGoesOnThroughASuspend) {
    // A failure toast due during a suspend must be due on waking: only the boot clock counts
    // the time asleep (the monotonic clock, and Qt's timers, do not).
    QtMainExecutor executor;
    const int before = timersOnClock(CLOCK_BOOTTIME);
    bool ran = false;
    executor.postAfter(1h, [&] { ran = true; });
    ASSERT_TRUE(eventuallyServing([&] { return timersOnClock(CLOCK_BOOTTIME) == before + 1; }))
        << "no timer on the boot clock";
    EXPECT_FALSE(ran);
    executor.shutdown();
    EXPECT_EQ(timersOnClock(CLOCK_BOOTTIME), before) << "shutdown closes the timer";
}

TEST(QtMainExecutor, WorkPostedAroundShutdownNeverRuns) {
    QtMainExecutor executor;
    bool ran = false;
    executor.post([&] { ran = true; });
    executor.postAfter(1ms, [&] { ran = true; });
    executor.shutdown();
    std::thread([&] { executor.post([&] { ran = true; }); }).join();
    // A timer due well after the 1 ms one: once it has fired, the cancelled one would have too.
    bool later = false;
    QTimer::singleShot(50, [&] { later = true; });
    while (!later) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(ran);
}

} // namespace QtMainExecutorTests
