/*
 * Checks how NotificationCenter hands a posted name and optional payload to the observers of that
 * name, and what holds when observers come, go or post while a post is under way. An observer
 * lives as long as its Subscription is neither cancelled nor destroyed. Some tests hold a callback
 * open with promises or a latch, so that a second thread meets it at a known point instead of by
 * chance of timing.
 */
#include "support/concurrency/NotificationCenter.hpp"

#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>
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
        // The payload is a std::any: empty for a post without one, shown as "-", and otherwise
        // cast to int, which throws for any other type.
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
        // Empty until the middle observer's first call registers it; the check there keeps a
        // second call from registering it again.
        std::optional<Subscription> late;
        // Declared ahead of the observe calls so that the middle callback can reach all three by
        // reference, its own subscription included.
        Subscription a, b, cc;
        a = center.observe("changed", [&](const auto&) { heard.push_back("a"); });
        b = center.observe("changed", [&](const auto&) {
            heard.push_back("b");
            // This cancel runs inside the very callback it removes, so it must not wait for that
            // callback to return.
            if (c.cancels == Cancels::itself) b.cancel();
            // The third observer is cancelled before its turn in the running post, so it is
            // skipped at once: the first post hears a, b and no c.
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
    // entered tells the test that the callback is running; release keeps it there until the test
    // lets it return.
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
        // The flag is set as the callback's last act, so finding it true here shows that cancel
        // waited for the callback.
        EXPECT_TRUE(callbackReturned) << "cancel returned while the callback still ran";
        cancelReturned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // only gives a wrong cancel time to return
    EXPECT_FALSE(cancelReturned);
    release.set_value();
    ASSERT_TRUE(SupportTest::eventually([&] { return cancelReturned.load(); }));
}

TEST(NotificationCenter, ObserversPostingToEachOtherFromTwoThreadsBothFinish) {
    // Owned by the posting threads too: should they never finish, the test still ends and they
    // keep what they use.
    struct Scene {
        NotificationCenter center;
        // Opens once both threads are inside an observer, so neither posts its answer before the
        // other is in place.
        std::latch bothCalled{2};
        std::atomic<int> answers = 0;
        Subscription ping, pong;
    };
    const auto scene = std::make_shared<Scene>();
    // A post whose payload is true waits until the other thread is inside the other observer,
    // then posts to it: a lock kept over a call holds each thread at the other's observer.
    const auto answerWith = [scene = scene.get()](std::string other) {
        return [scene, other](const NotificationCenter::Notification& n) {
            // A false payload is the answer and ends the exchange. Posting "ping" with true makes
            // its observer post "pong" with false, which adds one; the other thread mirrors it,
            // giving 2 answers.
            if (!std::any_cast<bool>(n.payload)) {
                ++scene->answers;
                return;
            }
            scene->bothCalled.arrive_and_wait();
            scene->center.post(other, false);
        };
    };
    scene->ping = scene->center.observe("ping", answerWith("pong"));
    scene->pong = scene->center.observe("pong", answerWith("ping"));

    std::vector<std::future<void>> posts;
    for (const char* name : {"ping", "pong"}) {
        std::promise<void> finished;
        posts.push_back(finished.get_future());
        // Detached, since joining a deadlocked thread would hang the test; the future reports the
        // end instead. The lambda is mutable because set_value changes the promise it owns.
        std::thread([scene, name, finished = std::move(finished)]() mutable {
            scene->center.post(name, true);
            finished.set_value();
        }).detach();
    }
    for (auto& post : posts)
        ASSERT_EQ(post.wait_for(SupportTest::generousDeadline), std::future_status::ready) << "the posts deadlocked";
    EXPECT_EQ(scene->answers, 2);
}

TEST(NotificationCenter, ASubscriptionMayOutliveItsCenter) {
    Subscription subscription;
    int calls = 0;
    {
        NotificationCenter center;
        subscription = center.observe("x", [&](const auto&) { ++calls; });
        center.post("x");
    }
    // The center is already destroyed here, so the cancel has nothing left to unregister and must
    // still return normally.
    subscription.cancel();
    EXPECT_EQ(calls, 1);
}
