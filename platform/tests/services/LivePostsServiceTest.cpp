/*
 * Checks the post service: paging, creating, editing, the steps from submit to retry, and the
 * connected accounts. The table compares the exact query and body of each call, above all which
 * optional values are sent and which are left out. Calls that change an existing post carry the
 * version the caller last saw, and the server can refuse a stale one, as a later test shows. The
 * final test makes sure that a draft which cannot be written as JSON fails before a request goes
 * out.
 */
#include "platform/services/LivePostsService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/RouteTable.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace LivePostsServiceTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;

LivePostsService posts(PlatformFixture& platform) { return LivePostsService(platform.client); }

// Version 8 comes back whatever version a row sends, so "p1 v8" shows that the result is read from
// the answer and not from the arguments.
const char* detailAnswer = R"({"post":{"post_id":"p1","status":"pending_approval","version":8}})";

// Shows the status as the server's own word, not as the enum value.
std::string detailText(const KeloPostDetail& detail) {
    return detail.id() + " v" + std::to_string(detail.post.version) + " " + detail.post.statusWord;
}

// The blank before "more:" stays when there are no posts, so an empty page reads " more:no".
std::string pageText(const PostPage& page) {
    std::string text;
    for (const KeloPost& post : page.posts)
        text += post.id + ",";
    return text + " more:" + (page.hasMore ? "yes" : "no");
}

const char* pageAnswer = R"({"posts":[{"post_id":"p1"}],"count":1,"limit":20,"offset":40,"has_more":true})";

// The starting point for the create rows: one target, an empty media list, no schedule and no
// overrides.
KeloPostDraft draft() {
    return KeloPostDraft{"New single out now", {{"acc1", "bluesky"}}, {}, std::nullopt, std::nullopt};
}

// The limit is kept between 1 and 50 and the offset at 0 or above: 0 and -5 are sent as 1 and 0,
// and 80 as 50. A page without has_more counts as the last. A reject reason is trimmed of line
// breaks and tabs as well as blanks, and is left out when nothing remains. disconnect sends no
// body at all, which is not the same as an empty object.
TEST(LivePostsServiceTest, SendsEachCallAsItsOneRoute) {
    KeloAPIKitTest::expectRoutes({
        {"no status, limit raised, offset raised",
         [](auto& p) { return pageText(posts(p).list(std::nullopt, 0, -5, {})); },
         "GET",
         "/api/posts",
         {{"limit", "1"}, {"offset", "0"}},
         std::nullopt,
         pageAnswer,
         "p1, more:yes"},
        {"a status first, limit kept to 50",
         [](auto& p) { return pageText(posts(p).list(KeloPostStatus::pendingApproval, 80, 40, {})); },
         "GET",
         "/api/posts",
         {{"status", "pending_approval"}, {"limit", "50"}, {"offset", "40"}},
         std::nullopt,
         pageAnswer,
         "p1, more:yes"},
        {"the unknown status filters nothing",
         [](auto& p) { return pageText(posts(p).list(KeloPostStatus::unknown, 20, 40, {})); },
         "GET",
         "/api/posts",
         {{"limit", "20"}, {"offset", "40"}},
         std::nullopt,
         R"({"posts":[]})",
         " more:no"},
        {"get",
         [](auto& p) { return detailText(posts(p).get("p/1", {})); },
         "GET",
         "/api/posts/p%2F1",
         {},
         std::nullopt,
         detailAnswer,
         "p1 v8 pending_approval"},
        {"create posts the draft's three lists and the action",
         [](auto& p) { return detailText(posts(p).create(draft(), KeloPostAction::postNow, {})); },
         "POST",
         "/api/posts",
         {},
         R"({"body":"New single out now","targets":[{"account_id":"acc1","provider":"bluesky"}],"media":[],
             "action":"post_now"})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"create with a schedule and overrides",
         [](auto& p) {
             KeloPostDraft scheduled = draft();
             // Empty lists are still sent as [], whereas an absent schedule or absent overrides
             // leave their keys out, as the row before shows.
             scheduled.targets.clear();
             scheduled.scheduledAt = "2026-12-24T09:00:00Z";
             // Overrides are free JSON, so the nested object must reach the body unchanged.
             scheduled.overrides = JSONValue::object({{"bluesky", JSONValue::object({{"alt", "cover"}})}});
             return detailText(posts(p).create(scheduled, KeloPostAction::schedule, {}));
         },
         "POST",
         "/api/posts",
         {},
         R"({"body":"New single out now","targets":[],"media":[],"scheduled_at":"2026-12-24T09:00:00Z",
             "overrides":{"bluesky":{"alt":"cover"}},"action":"schedule"})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"an edit sends what it sets and the version as a number",
         [](auto& p) {
             // Fields left empty in the patch do not appear in the body, so the server can tell
             // "leave as it is" from a new value. The version is a separate argument and is sent
             // even with an empty patch.
             return detailText(posts(p).update("p1", 7, KeloPostPatch{"Edited", std::nullopt, std::nullopt,
                                                                      std::nullopt, std::nullopt}, {}));
         },
         "PUT",
         "/api/posts/p1",
         {},
         R"({"body":"Edited","version":7})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"an empty edit sends the version alone",
         [](auto& p) { return detailText(posts(p).update("p1", 7, KeloPostPatch{}, {})); },
         "PUT",
         "/api/posts/p1",
         {},
         R"({"version":7})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"an edit that empties the media",
         [](auto& p) {
             KeloPostPatch patch;
             // An empty list is a value and is sent as "media":[], which clears the media; an
             // unset field would leave the key out and the media alone.
             patch.media = std::vector<KeloPostMediaRef>{};
             return detailText(posts(p).update("p1", 2, patch, {}));
         },
         "PUT",
         "/api/posts/p1",
         {},
         R"({"media":[],"version":2})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"submit",
         [](auto& p) { return detailText(posts(p).submit("p 1", 7, {})); },
         "POST",
         "/api/posts/p%201/submit",
         {},
         R"({"version":7})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"approve",
         [](auto& p) { return detailText(posts(p).approve("p1", 8, {})); },
         "POST",
         "/api/posts/p1/approve",
         {},
         R"({"version":8})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"reject with a reason trimmed",
         [](auto& p) { return detailText(posts(p).reject("p1", 8, " spam\n", {})); },
         "POST",
         "/api/posts/p1/reject",
         {},
         R"({"version":8,"reason":"spam"})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"reject with a blank reason",
         [](auto& p) { return detailText(posts(p).reject("p1", 8, " \n\t ", {})); },
         "POST",
         "/api/posts/p1/reject",
         {},
         R"({"version":8})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"reject without a reason",
         [](auto& p) { return detailText(posts(p).reject("p1", 8, std::nullopt, {})); },
         "POST",
         "/api/posts/p1/reject",
         {},
         R"({"version":8})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"cancel",
         [](auto& p) { return detailText(posts(p).cancel("p1", 3, {})); },
         "POST",
         "/api/posts/p1/cancel",
         {},
         R"({"version":3})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"retry",
         [](auto& p) { return detailText(posts(p).retry("p1", 4, {})); },
         "POST",
         "/api/posts/p1/retry",
         {},
         R"({"version":4})",
         detailAnswer,
         "p1 v8 pending_approval"},
        {"accounts",
         [](auto& p) { return posts(p).accounts({}).connectable.at(0).provider; },
         "GET",
         "/api/posts/accounts",
         {},
         std::nullopt,
         R"({"accounts":[],"connectable":[{"provider":"mastodon","enabled":true}]})",
         "mastodon"},
        {"disconnect has no body at all",
         [](auto& p) { return posts(p).disconnect("acc/1", {}), std::string("ok"); },
         "POST",
         "/api/posts/accounts/acc%2F1/disconnect",
         {},
         std::nullopt,
         "",
         "ok"},
    });
}

// The code arrives unchanged next to the 409, so a caller can recognise a version conflict and
// load the post again before another try.
TEST(LivePostsServiceTest, AStaleVersionReachesTheCallerWithTheServersCode) {
    PlatformFixture platform;
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    platform.server.answer("POST", "/api/posts/p1/submit", FakeAnswer::error(409, "version_conflict"));
    EXPECT_EQ(keloErrorOf([&] { posts(platform).submit("p1", 6, {}); }), KeloError::rejected(409, "version_conflict"));
}

TEST(LivePostsServiceTest, OverridesThatCannotBeWrittenSendNothing) {
    PlatformFixture platform;
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    KeloPostDraft broken = draft();
    // JSON has no way to write infinity, so encoding the body must fail.
    broken.overrides = JSONValue::object({{"ratio", std::numeric_limits<double>::infinity()}});
    const auto failure = keloErrorOf([&] { posts(platform).create(broken, KeloPostAction::draft, {}); });
    // Stops before the dereference below if create did not throw.
    ASSERT_TRUE(failure);
    // The failure counts as transport although nothing was sent, so this kind alone does not prove
    // that the network was involved.
    EXPECT_EQ(failure->kind(), KeloErrorKind::transport);
    EXPECT_TRUE(platform.server.requests().empty());
}

} // namespace LivePostsServiceTests
} // namespace KeloAPIKit
