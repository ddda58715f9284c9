/*
 * Checks how post records, their pages and their drafts travel between JSON and C++. JSON literals
 * go through decoded, the fields are compared, and encoded output is held to an exact text or key
 * order, with expectRoundTrip for filled-in records. Helpers on the records, such as title,
 * providers, canPublish, charLimit and nextOffset, are tried at their edges. Most of the variation
 * sits in local case tables whose names reach a failure message through SCOPED_TRACE. The tests
 * share no state, so they can run in any order.
 */
#include "platform/publishing/KeloPostDetail.hpp"
#include "platform/publishing/KeloPostDraft.hpp"
#include "platform/publishing/KeloSocialAccount.hpp"
#include "platform/publishing/PostPage.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

using namespace KeloAPIKit;
using namespace KeloAPIKitTest;

namespace {

// Writes the comma before each element except the first, so no trailing comma needs removing: 2
// gives [{"post_id":"p0"},{"post_id":"p1"}] and 0 gives [].
std::string postsJSON(std::size_t count) {
    std::string posts;
    for (std::size_t i = 0; i < count; ++i)
        posts += (i ? "," : "") + std::string(R"({"post_id":"p)") + std::to_string(i) + "\"}";
    return "[" + posts + "]";
}

} // namespace

TEST(KeloPost, StatusWordDefaultsAndKeys) {
    // With post_id alone the other fields take their defaults. The encoded text below shows which
    // of them are still written when empty, while unset optionals such as scheduled_at leave no
    // key at all.
    const auto bare = decoded<KeloPost>(R"({"post_id":"p1"})");
    EXPECT_EQ(bare.statusWord, "");
    EXPECT_EQ(bare.status, KeloPostStatus::unknown);
    EXPECT_EQ(bare.version, 1);
    EXPECT_EQ(encoded(bare), R"({"post_id":"p1","status":"","body":"","targets":[],"created_by":"","version":1,)"
                             R"("created_at":"","updated_at":""})");

    // The enum is matched without regard to case or surrounding blanks, but the word itself is
    // kept exactly as received. Encoding writes that word and not a tidied form, so a decode and
    // encode leaves the sender's text unchanged.
    const auto spelled = decoded<KeloPost>(R"({"post_id":"p1","status":" Pending_approval\n"})");
    EXPECT_EQ(spelled.status, KeloPostStatus::pendingApproval);
    EXPECT_EQ(spelled.statusWord, " Pending_approval\n");
    EXPECT_EQ(encoded(spelled).find(R"("status":" Pending_approval\n")") != std::string::npos, true);
    // A word the enum doesn't know isn't an error: the enum reads unknown and the word survives,
    // so it can still be shown or sent back.
    const auto newer = decoded<KeloPost>(R"({"post_id":"p1","status":"boosted"})");
    EXPECT_EQ(newer.status, KeloPostStatus::unknown);
    EXPECT_EQ(newer.statusWord, "boosted");
    EXPECT_EQ(decoded<KeloPost>(R"({"post_id":"p1","overrides":null})").overrides, std::nullopt);

    // setStatus has to change both fields together, because encoding writes the word. Setting
    // unknown empties the word, as there is no spelling to write for it.
    KeloPost post = bare;
    post.setStatus(KeloPostStatus::scheduled);
    EXPECT_EQ(post.statusWord, "scheduled");
    post.setStatus(KeloPostStatus::unknown);
    EXPECT_EQ(post.statusWord, "");

    // Each optional is filled so that its key appears in the order check below, and the targets
    // hold a repeated and an empty provider for the providers check.
    KeloPost full{"p1",
                  KeloPostStatus::approved,
                  "approved",
                  "Tour dates\nAll of them",
                  {{"a1", "mastodon"}, {"a2", ""}, {"a3", "mastodon"}, {"a4", "bluesky"}},
                  "2024-06-01T10:00:00Z",
                  "2024-06-01T10:01:00Z",
                  "u1",
                  "2024-05-31",
                  "u2",
                  7,
                  "2024-05-30",
                  "2024-05-31",
                  JSONValue::object({{"mastodon", JSONValue::object({{"cw", "tour"}})}})};
    EXPECT_EQ(keyOrder(encoded(full)), R"(["post_id","status","body","targets","scheduled_at","posted_at","approved_by",)"
                                       R"("approved_at","created_by","version","created_at","updated_at","overrides"])");
    expectRoundTrip(full);
    // Providers come in the order first met, without repeats or blanks: a1 gives mastodon, a2 is
    // empty and skipped, a3 repeats mastodon, and a4 adds bluesky.
    EXPECT_EQ(full.providers(), (std::vector<std::string>{"mastodon", "bluesky"}));
    // Three entries collapse to two, which needs equal posts to hash alike as well as compare
    // equal.
    EXPECT_EQ(std::unordered_set<KeloPost>({full, full, bare}).size(), 2u);

    struct Failure {
        const char* name;
        std::string text, expected;
    };
    // The decoding happens while this table is built, so the loop merely compares texts. A failure
    // inside a list carries its path, as in posts.[0].status, and one bad post fails the whole
    // page instead of being dropped.
    const Failure failures[] = {
        {"no id", decodeFailure<KeloPost>(R"({"status":"draft"})"), "missing post_id"},
        {"status a number", decodeFailure<KeloPost>(R"({"post_id":"p","status":3})"), "status is not String"},
        {"version as text", decodeFailure<KeloPost>(R"({"post_id":"p","version":"2"})"), "version is not Int"},
        {"detail without post", decodeFailure<KeloPostDetail>(R"({"media":[]})"), "missing post"},
        {"account without id", decodeFailure<KeloSocialAccount>(R"({"provider":"x"})"), "missing account_id"},
        {"media ref without kind", decodeFailure<KeloPostMediaRef>(R"({"url":"u"})"), "missing kind"},
        {"draft without media", decodeFailure<KeloPostDraft>(R"({"body":"b","targets":[]})"), "missing media"},
        {"status a number fails the page", decodeFailure<PostPage>(R"({"posts":[{"post_id":"p","status":1}]})"),
         "posts.[0].status is not String"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }
}

TEST(KeloPost, Titles) {
    struct Case {
        const char* name;
        std::string body, title;
    };
    // Leading line breaks are skipped, the text up to the next break is taken and then trimmed,
    // and an empty result becomes "Post". A first line of blanks isn't a leading break, so "
    // \nBerlin" gives "Post" and not "Berlin". The literals are split before "Berlin" because B
    // and e are hex digits and would otherwise be read into the \x escape.
    const Case cases[] = {
        {"first line", "Tour dates\nBerlin", "Tour dates"},
        {"leading breaks", "\n\r\nTour dates\nBerlin", "Tour dates"},
        {"trimmed", "  Tour dates \t\nBerlin", "Tour dates"},
        {"empty", "", "Post"},
        {"only breaks", "\n\n\r", "Post"},
        {"blank first line", "   \nBerlin", "Post"},
        {"line separator", "Tour\xE2\x80\xA8" "Berlin", "Tour"},
        {"next line", "Tour\xC2\x85" "Berlin", "Tour"},
        {"vertical tab and form feed", "\v\fTour\fBerlin", "Tour"},
        {"no break", "Tour dates", "Tour dates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeloPost post;
        post.body = c.body;
        EXPECT_EQ(post.title(), c.title);
    }
}

TEST(KeloPost, MediaAttemptsActionsAccounts) {
    EXPECT_EQ(decoded<KeloPostMedia>(R"({"media_id":"m"})"), (KeloPostMedia{"m", "image", "", std::nullopt, std::nullopt, std::nullopt, 0}));
    const KeloPostMedia media{"m1", "video", "https://cdn.example/v.mp4", "video/mp4", 1920, 1080, 2};
    // mime_type is written last although it comes before the sizes in the initializer above, so
    // the key order can't be read off the field order.
    EXPECT_EQ(keyOrder(encoded(media)), R"(["media_id","kind","url","width","height","position","mime_type"])");
    expectRoundTrip(media);

    struct AttemptCase {
        const char* name;
        std::string json, status;
    };
    // "status" wins whenever it holds a string, even an empty one; attempt_status is consulted
    // when "status" is missing or null. Treating empty as missing would turn the fourth case into
    // "failed".
    const AttemptCase attempts[] = {
        {"alternate only", R"({"attempt_status":"failed"})", "failed"},
        {"both keys", R"({"status":"success","attempt_status":"failed"})", "success"},
        {"status null", R"({"status":null,"attempt_status":"retrying"})", "retrying"},
        {"empty status kept", R"({"status":"","attempt_status":"failed"})", ""},
        {"neither", "{}", ""},
    };
    for (const AttemptCase& c : attempts) {
        SCOPED_TRACE(c.name);
        const auto attempt = decoded<KeloPostAttempt>(c.json);
        EXPECT_EQ(attempt.status, c.status);
        EXPECT_EQ(attempt.attemptNumber, 1);
        // The alternate key is accepted on input but never written back, so encoded attempts
        // settle on "status".
        EXPECT_EQ(encoded(attempt).find("attempt_status"), std::string::npos);
    }
    EXPECT_TRUE(decoded<KeloPostAttempt>(R"({"status":"success"})").succeeded());
    // Unlike a post's status, an attempt's is compared exactly, so a capital letter is enough to
    // make it not succeeded.
    EXPECT_FALSE(decoded<KeloPostAttempt>(R"({"status":"Success"})").succeeded());
    const KeloPostAttempt attempt{"t1", "a1", "mastodon", 2, "success", "99", "https://m.example/99", "none", "later",
                                  "s", "c"};
    EXPECT_EQ(keyOrder(encoded(attempt)), R"(["attempt_id","account_id","provider","attempt_number","status",)"
                                          R"("platform_post_id","platform_post_url","error_message","next_retry_at",)"
                                          R"("started_at","completed_at"])");
    expectRoundTrip(attempt);

    // Neighbouring flags differ, so a flag read from or written to the key next to it would change
    // the result.
    const KeloPostActions actions{true, false, true, false, true, false, true, false};
    EXPECT_EQ(keyOrder(encoded(actions)), R"(["edit","submit","approve","reject","cancel","retry","schedule","post_now"])");
    expectRoundTrip(actions);
    EXPECT_EQ(decoded<KeloPostDetail>(R"({"post":{"post_id":"p"}})").can, KeloPostActions::none());
    EXPECT_FALSE(KeloPostActions::none().canPublish());
    // Pointers to members let one loop turn on a single flag at a time, showing that each of the
    // three is enough by itself.
    for (auto flag : {&KeloPostActions::approve, &KeloPostActions::postNow, &KeloPostActions::schedule}) {
        KeloPostActions one;
        one.*flag = true;
        EXPECT_TRUE(one.canPublish());
    }
    // The complement of the loop above: every flag is on except approve, schedule and post_now,
    // and that still doesn't allow publishing.
    KeloPostActions others{true, true, false, true, true, true, false, false};
    EXPECT_FALSE(others.canPublish());

    struct AccountCase {
        const char* name;
        std::string json, status;
        bool active;
    };
    // A missing status counts as active, but an empty one is kept as sent and is not active. As
    // with attempts, "status" takes precedence over its alternate key.
    const AccountCase accounts[] = {
        {"neither key", R"({"account_id":"a"})", "active", true},
        {"alternate only", R"({"account_id":"a","account_status":"revoked"})", "revoked", false},
        {"both", R"({"account_id":"a","status":"expired","account_status":"revoked"})", "expired", false},
        {"empty status", R"({"account_id":"a","status":""})", "", false},
    };
    for (const AccountCase& c : accounts) {
        SCOPED_TRACE(c.name);
        const auto account = decoded<KeloSocialAccount>(c.json);
        EXPECT_EQ(account.status, c.status);
        EXPECT_EQ(account.isActive(), c.active);
    }
    const KeloSocialAccount account{"a1", "mastodon", "@band", "active", "c", "e", "err", 500,
                                    JSONValue::object({{"per_day", 3}}), true};
    EXPECT_EQ(keyOrder(encoded(account)), R"(["account_id","provider","handle","status","connected_at","expires_at",)"
                                          R"("last_error","char_limit","cadence","can_disconnect"])");
    expectRoundTrip(account);
    // a1 is listed twice with different limits, and the first entry answers: 500, not 9. An
    // account without a limit and an id that isn't listed look the same to the caller, and ids are
    // matched by exact case.
    const auto linked = decoded<KeloPostsAccounts>(
        R"({"accounts":[{"account_id":"a1","char_limit":500},{"account_id":"a2"},{"account_id":"a1","char_limit":9}]})");
    EXPECT_EQ(linked.charLimit("a1"), 500);
    EXPECT_EQ(linked.charLimit("a2"), std::nullopt);
    EXPECT_EQ(linked.charLimit("A1"), std::nullopt);
    EXPECT_EQ(encoded(decoded<KeloPostsAccounts>("{}")), R"({"accounts":[],"connectable":[]})");
    expectRoundTrip(KeloPostsAccounts{{account}, {{"bluesky", false, "not configured"}}});
}

TEST(PostPage, DefaultsAndNextOffset) {
    struct Case {
        const char* name;
        std::string json;
        std::int64_t count, limit;
        std::optional<std::int64_t> next;
    };
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    // The next offset is the offset plus the number of posts actually received, not the count or
    // the limit: 20 + 10 gives 30 although count says 99 and limit 50. It is empty when has_more
    // is false or missing, and also when the sum wouldn't fit: top + 1 overflows, while (top - 2)
    // + 2 just reaches top. A missing count falls back to the number of posts, and a missing limit
    // does the same but never goes below 1.
    const Case cases[] = {
        {"three posts, no count or limit", R"({"posts":)" + postsJSON(3) + "}", 3, 3, std::nullopt},
        {"no posts", "{}", 0, 1, std::nullopt},
        {"ten more from 20", R"({"posts":)" + postsJSON(10) + R"(,"offset":20,"has_more":true,"count":99,"limit":50})",
         99, 50, 30},
        {"no more", R"({"posts":)" + postsJSON(10) + R"(,"offset":20,"has_more":false})", 10, 10, std::nullopt},
        {"more, empty page", R"({"offset":5,"has_more":true})", 0, 1, 5},
        {"offset at the top", R"({"posts":)" + postsJSON(1) + R"(,"offset":)" + std::to_string(top) + R"(,"has_more":true})",
         1, 1, std::nullopt},
        {"offset just fits", R"({"posts":)" + postsJSON(2) + R"(,"offset":)" + std::to_string(top - 2) + R"(,"has_more":true})",
         2, 2, top},
        {"negative offset", R"({"posts":)" + postsJSON(2) + R"(,"offset":-5,"has_more":true})", 2, 2, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = decoded<PostPage>(c.json);
        EXPECT_EQ(page.count, c.count);
        EXPECT_EQ(page.limit, c.limit);
        EXPECT_EQ(page.nextOffset(), c.next);
        expectRoundTrip(page);
    }
    const auto page = decoded<PostPage>(R"({"posts":)" + postsJSON(2) + R"(,"offset":4,"has_more":true})");
    EXPECT_EQ(keyOrder(encoded(page)), R"(["posts","count","limit","offset","has_more"])");
    // counting derives the count from the posts handed in, here 2, so its remaining arguments are
    // limit, offset and has_more.
    EXPECT_EQ(PostPage::counting(page.posts, 20, 4, true), (PostPage{page.posts, 2, 20, 4, true}));
}

TEST(KeloPostDraft, DraftAndPatchBodies) {
    const KeloPostDraft draft{"Hello", {{"a1", "mastodon"}}, {{"https://cdn.example/i.png", "image", "image/png"}},
                              "2024-06-01T10:00:00Z", JSONValue::object({{"a1", "x"}})};
    EXPECT_EQ(keyOrder(encoded(draft)), R"(["body","targets","media","overrides","scheduled_at"])");
    expectRoundTrip(draft);
    // Empty targets and media are still written, in keeping with the decoder, which refuses a
    // draft without media; the unset optionals leave no key.
    EXPECT_EQ(encoded(KeloPostDraft{"b", {}, {}, std::nullopt, std::nullopt}), R"({"body":"b","targets":[],"media":[]})");

    KeloPostPatch patch;
    patch.body = "New";
    EXPECT_EQ(encoded(patch), R"({"body":"New"})");
    // In a patch an empty list is different from no list: once set it is written as [], whereas an
    // unset field is left out of the body.
    patch.targets = std::vector<KeloPostTarget>{};
    EXPECT_EQ(encoded(patch), R"({"body":"New","targets":[]})");
    // An explicit null reads the same as a missing key, so a decoded patch can't tell the two
    // apart.
    EXPECT_EQ(decoded<KeloPostPatch>(R"({"scheduled_at":null,"overrides":null})"), KeloPostPatch{});
    expectRoundTrip(KeloPostPatch{"b", std::vector<KeloPostTarget>{{"a", "p"}}, std::vector<KeloPostMediaRef>{},
                                  "t", JSONValue::object({{"k", true}})});
}
