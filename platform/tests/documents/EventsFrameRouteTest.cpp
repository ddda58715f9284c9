/*
 * Checks the reduction of each frame to a sequence number and an entity, the two things needed to
 * pass it on. An absent entity means the frame concerns everyone.
 */
#include "platform/documents/EventsFrameRoute.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(EventsFrameRouteTest, WhatTheMultiplexerReadsOfEachFrame) {
    struct Case {
        const char* name;
        EventsFrame frame;
        EventsRoute route;
    };
    // A change brings its own entity, "pr" here, while a notification has none and gets the fixed
    // word "notification". Unavailable carries no sequence number, so its seq must be absent: a 0
    // would look like a real position.
    const Case cases[] = {
        {"hello goes to everyone", EventsFrame{EventsHello{.seq = 3}}, {3, std::nullopt}},
        {"a change by its entity", EventsFrame{EventsChange{.seq = 4, .kind = "merged", .entity = "pr", .id = "p-1"}}, {4, "pr"}},
        {"a notification as its own entity", EventsFrame{EventsNotification{.seq = 5, .kind = "mention"}},
         {5, "notification"}},
        {"resync to everyone", EventsFrame{EventsResync{.reason = "gap", .seq = 2}}, {2, std::nullopt}},
        {"unavailable to everyone, no cursor", EventsFrame{EventsUnavailable{}}, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EventsRoute route = eventsFrameRoute(c.frame);
        EXPECT_EQ(route.seq, c.route.seq);
        EXPECT_EQ(route.entity, c.route.entity);
    }
}

} // namespace
} // namespace KeloAPIKit
