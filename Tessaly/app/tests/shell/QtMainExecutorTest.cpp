#include "Tessaly/app/shell/QtMainExecutor.hpp"

#include "support/testing/Eventually.hpp"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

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

TEST(QtMainExecutor, WorkPostedAroundShutdownNeverRuns) {
    QtMainExecutor executor;
    bool ran = false;
    executor.post([&] { ran = true; });
    executor.postAfter(1ms, [&] { ran = true; });
    executor.shutdown();
    std::thread([&] { executor.post([&] { ran = true; }); }).join();
    QCoreApplication::processEvents();
    QThread::msleep(5);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
