/*
 * Checks Published, a value that calls its observers with the new value on each assignment or set,
 * while get still returns the old one. Observers may subscribe and cancel during such a call, and
 * a Subscription may be cancelled after the value is gone.
 */
#include "support/concurrency/Published.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using Support::Published;
using Support::Subscription;

TEST(Published, ObserversSeeTheOldValueAndReceiveTheNewOneInSubscriptionOrder) {
    Published<std::string> title("Mix v1");
    std::vector<std::string> heard;
    // Reads the value back from inside the notification, so each entry shows both sides of the
    // change: the new value is stored only after the observers have run.
    auto observer = [&](std::string who) {
        return
            [&, who](const std::string& next) { heard.push_back(who + ": " + title.get() + " -> " + next); };
    };
    auto first = title.observe(observer("first"));
    auto second = title.observe(observer("second"));

    title = "Mix v2";
    title.set("Mix v2"); // an equal value is still announced
    EXPECT_EQ(title.get(), "Mix v2");
    EXPECT_EQ(heard, (std::vector<std::string>{"first: Mix v1 -> Mix v2", "second: Mix v1 -> Mix v2",
                                               "first: Mix v2 -> Mix v2", "second: Mix v2 -> Mix v2"}));
}

TEST(Published, ObserversMayComeAndGoDuringANotification) {
    Published<int> level(0);
    std::vector<std::string> heard;
    Subscription a, b, c;
    std::optional<Subscription> late;
    a = level.observe([&](int v) { heard.push_back("a" + std::to_string(v)); });
    b = level.observe([&](int v) {
        heard.push_back("b" + std::to_string(v));
        // On level = 1 this drops c before its turn, so "c1" is never heard, then b itself. The
        // late observer added next misses 1 and hears 2 and 3.
        c.cancel();
        b.cancel();
        if (!late) late = level.observe([&](int v) { heard.push_back("late" + std::to_string(v)); });
    });
    c = level.observe([&](int v) { heard.push_back("c" + std::to_string(v)); });

    level = 1;
    level = 2;
    a.cancel();
    level = 3;
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a2", "late2", "late3"}));
}

TEST(Published, ASubscriptionMayOutliveTheValue) {
    Subscription subscription;
    int calls = 0;
    {
        Published<int> value;
        subscription = value.observe([&](int) { ++calls; });
        value = 1;
    }
    subscription.cancel();
    EXPECT_EQ(calls, 1);
}
