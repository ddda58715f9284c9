#include "support/concurrency/NotificationCenter.hpp"

#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Support::NotificationCenter;
using Support::Subscription;

TEST(NotificationCenter, DeliversANameToItsObserversInRegistrationOrderWithThePayload) {
    NotificationCenter center;
    std::vector<std::string> heard;
    auto record = [&](std::string who) {
        return [&heard, who](const NotificationCenter::Notification& n) {
            heard.push_back(who + " " + n.name + " " +
                            (n.payload.has_value() ? std::to_string(std::any_cast<int>(n.payload)) : "-"));
        };
    };
    auto first = center.observe("printFinished", record("first"));
    auto other = center.observe("sessionClosed", record("other"));
    auto second = center.observe("printFinished", record("second"));

    center.post("printFinished", 3);
    center.post("sessionClosed");
    center.post("nobodyListens");
    EXPECT_EQ(heard, (std::vector<std::string>{"first printFinished 3", "second printFinished 3",
                                               "other sessionClosed -"}));
}

TEST(NotificationCenter, ObserversMayUnregisterDuringAPost) {
    enum class Cancels { itself, theNext, thePrevious };
    struct Case {
        const char* name;
        Cancels cancels;
        std::vector<std::string> firstPost, secondPost;
    };
    const Case cases[] = {
        {"the middle one cancels itself", Cancels::itself, {"a", "b", "c"}, {"a", "c"}},
        {"the middle one cancels the next", Cancels::theNext, {"a", "b"}, {"a", "b"}},
        {"the middle one cancels the previous", Cancels::thePrevious, {"a", "b", "c"}, {"b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationCenter center;
        std::vector<std::string> heard;
        std::optional<Subscription> late;
        Subscription a, b, cc;
        a = center.observe("changed", [&](const auto&) { heard.push_back("a"); });
        b = center.observe("changed", [&](const auto&) {
            heard.push_back("b");
            if (c.cancels == Cancels::itself) b.cancel();
            if (c.cancels == Cancels::theNext) cc.cancel();
            if (c.cancels == Cancels::thePrevious) a.cancel();
            // Joins from the next post on, not this one.
            if (!late) late = center.observe("changed", [&](const auto&) { heard.push_back("late"); });
        });
        cc = center.observe("changed", [&](const auto&) { heard.push_back("c"); });

        center.post("changed");
        EXPECT_EQ(heard, c.firstPost);
        heard.clear();
        center.post("changed");
        auto expected = c.secondPost;
        expected.push_back("late");
        EXPECT_EQ(heard, expected);
    }
}

TEST(NotificationCenter, UnregisteringOnAnotherThreadWaitsForARunningCallback) {
    NotificationCenter center;
    std::promise<void> entered, release;
    std::atomic<bool> callbackReturned = false;
    auto subscription = center.observe("tick", [&, released = release.get_future().share()](const auto&) {
        entered.set_value();
        released.wait();
        callbackReturned = true;
    });
    std::jthread poster([&] { center.post("tick"); });
    entered.get_future().wait();

    std::atomic<bool> cancelReturned = false;
    std::jthread canceller([&] {
        subscription.cancel();
        EXPECT_TRUE(callbackReturned) << "cancel returned while the callback still ran";
        cancelReturned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // only gives a wrong cancel time to return
    EXPECT_FALSE(cancelReturned);
    release.set_value();
    ASSERT_TRUE(SupportTest::eventually([&] { return cancelReturned.load(); }));
}

TEST(NotificationCenter, ASubscriptionMayOutliveItsCenter) {
    Subscription subscription;
    int calls = 0;
    {
        NotificationCenter center;
        subscription = center.observe("x", [&](const auto&) { ++calls; });
        center.post("x");
    }
    subscription.cancel();
    EXPECT_EQ(calls, 1);
}
