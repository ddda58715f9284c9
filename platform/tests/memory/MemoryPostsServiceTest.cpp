/*
 * Exercises the in-memory posts service: what a role may do, the order in which requests are
 * refused, status transitions, timestamps, paging and disconnecting accounts. PostsFixture joins a
 * seeded state, a credential store and a clock owned by the test; the tests act through the
 * service, then compare its answers with the change events and the last stamp kept in the state.
 * Ids and stamps advance with each write to that state, so exact values such as post-mem-101
 * depend on a fresh fixture and on the order of calls.
 */
#include "platform/memory/MemoryPostsService.hpp"

#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"
#include "platform/testing/RunCommand.hpp"
#include "support/time/TimeText.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using Clock = std::chrono::system_clock;

// The posts service over a state whose clock the test holds.
struct PostsFixture {
    // The token pair is saved here because the service refuses calls without one. The members
    // below have default initializers that run before this body, so the clock and the store
    // already exist when the state and the service are built from them.
    explicit PostsFixture(MemorySeed seed = MemorySeed::demo()) {
        store->save(KeloTokens{"access", "refresh", 0});
        // The lambda reads the member at call time, so a test moves the service's clock by
        // changing it. It captures this, so a copied or moved fixture would leave the state
        // reading the clock of the old object.
        state = std::make_shared<MemoryState>(std::move(seed), [this] { return now; });
        posts = std::make_shared<MemoryPostsService>(state, store);
    }
    // Changes the role in every seeded workspace, so the outcome does not depend on which one is
    // active. The user stays the same, which is why member cases still expect u-maren as the
    // creator.
    static MemorySeed asMember() {
        MemorySeed seed = MemorySeed::demo();
        for (Workspace& workspace : seed.workspaces) workspace.role = "member";
        return seed;
    }

    // Leaves media, schedule and overrides empty. Tests that need one of those build the
    // KeloPostDraft themselves.
    KeloPostDetail create(KeloPostAction action, std::string body = "Mix notes", std::vector<KeloPostTarget> targets = {}) {
        return posts->create(KeloPostDraft{std::move(body), std::move(targets), {}, std::nullopt, std::nullopt}, action);
    }
    // Picks the change events out of the stored frames in stored order, so back() is the latest
    // change and an empty result shows that a refused call announced nothing.
    std::vector<EventsChange> changes() const {
        std::vector<EventsChange> found;
        for (const EventsFrame& frame : state->storedEvents()) {
            if (const auto* change = std::get_if<EventsChange>(&frame.value)) found.push_back(*change);
        }
        return found;
    }
    // An empty string means no post stamp has been taken yet, which tells a refusal made before
    // the stamping step from one made after it.
    std::string lastStamp() const {
        return state->withRuntime([](const MemoryState::Runtime& runtime) { return runtime.lastPostStamp; });
    }

    // The extra 1500 microseconds put the clock between two milliseconds. Stamps keep three digits
    // and cut the rest, so the first one in a fresh fixture reads 10:00:00.001.
    Clock::time_point now = *Support::parseInternetDateTime("2026-09-14T10:00:00Z") + std::chrono::microseconds(1500);
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<MemoryState> state;
    std::shared_ptr<MemoryPostsService> posts;
};

// Both ids belong to accounts in the demo seed. Creating a post for an account that is not there
// is refused as unknown_target.
const KeloPostTarget xStudio{"sa-x-studio", "x"};
const KeloPostTarget threads{"sa-threads", "threads"};

TEST(MemoryPostsServiceTest, NothingAnswersWithoutAStoredPair) {
    PostsFixture fixture;
    // The pair is removed after the service was built, so the test shows that credentials are
    // looked up on each call and not once at construction.
    fixture.store->clear();
    const std::function<void()> calls[] = {
        [&] { fixture.posts->list(std::nullopt, 10, 0); },
        [&] { fixture.posts->get("post-1"); },
        [&] { fixture.create(KeloPostAction::draft); },
        [&] { fixture.posts->update("post-1", 1, {}); },
        [&] { fixture.posts->submit("post-1", 1); },
        [&] { fixture.posts->approve("post-1", 1); },
        [&] { fixture.posts->reject("post-1", 1, std::nullopt); },
        [&] { fixture.posts->cancel("post-1", 1); },
        [&] { fixture.posts->retry("post-1", 1); },
        [&] { fixture.posts->accounts(); },
        [&] { fixture.posts->disconnect("sa-threads"); },
    };
    for (const auto& call : calls) EXPECT_EQ(keloErrorOf(call), KeloError::unauthorized());
    // Even the writing calls were refused before they took a stamp.
    EXPECT_EQ(fixture.lastStamp(), "");
}

TEST(MemoryPostsServiceTest, WhatEachStatusAllows) {
    using S = KeloPostStatus;
    struct Case {
        KeloPostStatus status;
        KeloPostActions member, admin;
    };
    KeloPostActions draft;
    draft.edit = draft.submit = draft.cancel = true;
    KeloPostActions cancelOnly;
    cancelOnly.cancel = true;
    // The sets are built up from cancelOnly, so review means cancel, approve and reject,
    // editCancel means edit and cancel, and retry means retry and cancel.
    KeloPostActions review = cancelOnly;
    review.approve = review.reject = true;
    KeloPostActions editCancel = cancelOnly;
    editCancel.edit = true;
    KeloPostActions retry = cancelOnly;
    retry.retry = true;
    const KeloPostActions none;
    // Each row holds the status, the member's actions and the admin's. A draft gives both roles
    // the same rights; a member can still cancel a pending post but loses every action once it is
    // approved or later, while an admin keeps some until the post is being posted.
    const Case cases[] = {
        {S::draft, draft, draft},          {S::pendingApproval, cancelOnly, review}, {S::approved, none, editCancel},
        {S::scheduled, none, editCancel},  {S::failed, none, retry},               {S::posting, none, none},
        {S::published, none, none},        {S::withdrawn, none, none},             {S::unknown, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status.rawValue()));
        EXPECT_EQ(MemoryPostsService::postActions(c.status, false), c.member);
        EXPECT_EQ(MemoryPostsService::postActions(c.status, true), c.admin);
    }
    // The detail answers the caller's role: the demo user administers the workspace.
    EXPECT_EQ(PostsFixture().create(KeloPostAction::submit).can, review);
    // Submitting leads to pending approval for both roles, a status where their rights differ, so
    // the answer shows which role the service used.
    EXPECT_EQ(PostsFixture(PostsFixture::asMember()).create(KeloPostAction::submit).can, cancelOnly);
}

TEST(MemoryPostsServiceTest, CreateRefusesInItsOrder) {
    struct Case {
        const char* name;
        bool admin;
        std::string body;
        std::vector<KeloPostTarget> targets;
        KeloPostAction action;
        KeloError error;
        bool stamped;
    };
    // Each case is a member posting now, and the first two carry further faults, so the error
    // returned reveals which check runs first. The first has a blank body, an unknown target and a
    // forbidden action, yet answers empty_body. In the second, one valid target does not make up
    // for the unknown one beside it.
    const Case cases[] = {
        {"blank body first", false, " \n\t", {{"nobody", "x"}}, KeloPostAction::postNow,
         KeloError::rejected(400, "empty_body"), false},
        {"unknown target before the role", false, "Hi", {xStudio, {"sa-gone", "x"}}, KeloPostAction::postNow,
         KeloError::rejected(400, "unknown_target"), false},
        {"post now by a member", false, "Hi", {xStudio}, KeloPostAction::postNow, KeloError::rejected(403, "forbidden"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostsFixture fixture(c.admin ? MemorySeed::demo() : PostsFixture::asMember());
        EXPECT_EQ(keloErrorOf([&] { fixture.create(c.action, c.body, c.targets); }), c.error);
        // The seed holds seven posts, so the count shows that the refused post was not stored.
        EXPECT_EQ(fixture.posts->list(std::nullopt, 50, 0).posts.size(), 7U);
        EXPECT_TRUE(fixture.changes().empty());
        // The stamp is taken before the role is judged.
        EXPECT_EQ(fixture.lastStamp(), c.stamped ? "2026-09-14T10:00:00.001Z" : "");
    }
}

TEST(MemoryPostsServiceTest, CreateActionsSetStatusAndTimes) {
    const std::string now = "2026-09-14T10:00:00.001Z";
    struct Case {
        const char* name;
        bool admin;
        KeloPostAction action;
        std::optional<std::string> scheduledAt;
        KeloPostStatus status;
        std::optional<std::string> expectedSchedule, postedAt, approvedBy;
    };
    // A draft keeps the time it was given. Scheduling without a time uses the stamp of the write,
    // and only the admin's request is approved at once; the member's waits for approval with its
    // requested time kept. Posting now replaces the October time with the current stamp and
    // records no approver.
    const Case cases[] = {
        {"draft", true, KeloPostAction::draft, "2026-10-01T09:00:00Z", KeloPostStatus::draft, "2026-10-01T09:00:00Z",
         std::nullopt, std::nullopt},
        {"submit", false, KeloPostAction::submit, std::nullopt, KeloPostStatus::pendingApproval, std::nullopt,
         std::nullopt, std::nullopt},
        {"schedule by an admin", true, KeloPostAction::schedule, std::nullopt, KeloPostStatus::approved, now,
         std::nullopt, "u-maren"},
        {"schedule by a member", false, KeloPostAction::schedule, "2026-10-01T09:00:00Z",
         KeloPostStatus::pendingApproval, "2026-10-01T09:00:00Z", std::nullopt, std::nullopt},
        {"post now by an admin", true, KeloPostAction::postNow, "2026-10-01T09:00:00Z", KeloPostStatus::published, now,
         now, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostsFixture fixture(c.admin ? MemorySeed::demo() : PostsFixture::asMember());
        const KeloPostDetail detail =
            fixture.posts->create(KeloPostDraft{"Mix notes", {}, {}, c.scheduledAt, std::nullopt}, c.action);
        const KeloPost& post = detail.post;
        // The first id handed out by a fresh state ends in 101. The fixture is rebuilt for each
        // case, so the number does not climb.
        EXPECT_EQ(post.id, "post-mem-101");
        EXPECT_EQ(post.status, c.status);
        EXPECT_EQ(post.statusWord, c.status.rawValue());
        EXPECT_EQ(post.scheduledAt, c.expectedSchedule);
        EXPECT_EQ(post.postedAt, c.postedAt);
        EXPECT_EQ(post.approvedBy, c.approvedBy);
        // The approval time is set exactly when there is an approver, and it equals the stamp of
        // the creating write.
        EXPECT_EQ(post.approvedAt, c.approvedBy ? std::optional(now) : std::nullopt);
        EXPECT_EQ(post.createdBy, "u-maren");
        EXPECT_EQ(post.version, 1);
        EXPECT_EQ(post.createdAt, now);
        EXPECT_EQ(post.updatedAt, now);
        EXPECT_EQ(fixture.posts->list(std::nullopt, 1, 0).posts.front(), post);

        const auto changes = fixture.changes();
        ASSERT_EQ(changes.size(), 1U);
        EXPECT_EQ(changes[0].kind, "post.created");
        EXPECT_EQ(changes[0].id, "post-mem-101");
        EXPECT_EQ(changes[0].actor, "u-maren");
        // Stops the test when the hint has no status, because the next line dereferences the
        // pointer.
        ASSERT_NE(changes[0].hint.member("status"), nullptr);
        EXPECT_EQ(*changes[0].hint.member("status"), JSONValue(post.statusWord));
    }
}

TEST(MemoryPostsServiceTest, PostingNowRecordsOneSuccessPerTarget) {
    PostsFixture fixture;
    const KeloPostMediaRef picture{"https://media.example/p.png", "image", "image/png"};
    const KeloPostDetail detail =
        fixture.posts->create(KeloPostDraft{"Out now", {xStudio, threads}, {picture}, std::nullopt, std::nullopt},
                              KeloPostAction::postNow);
    // Posts, media and attempts draw on one counter: the post took 101, so the picture gets 102
    // and the two attempts 103 and 104, in target order. Changing the order in which they are made
    // would change these ids.
    EXPECT_EQ(detail.media, (std::vector<KeloPostMedia>{{"media-102", "image", picture.url, "image/png", {}, {}, 0}}));
    ASSERT_EQ(detail.attempts.size(), 2U);
    const std::string now = "2026-09-14T10:00:00.001Z";
    EXPECT_EQ(detail.attempts[0], (KeloPostAttempt{"attempt-103", "sa-x-studio", "x", 1, "success",
                                                   "mem-post-mem-101-x", {}, {}, {}, now, now}));
    EXPECT_EQ(detail.attempts[1].id, "attempt-104");
    EXPECT_EQ(detail.attempts[1].platformPostId, "mem-post-mem-101-threads");
    EXPECT_EQ(detail.can, KeloPostActions::none());
    // Reading the post again gives an equal detail, so the media and attempts were stored and not
    // just built for the answer to create.
    EXPECT_EQ(fixture.posts->get("post-mem-101"), detail);
    // A revoked account is still a target.
    fixture.posts->disconnect("sa-threads");
    EXPECT_EQ(fixture.create(KeloPostAction::draft, "Again", {threads}).post.targets, (std::vector{threads}));
}

TEST(MemoryPostsServiceTest, UpdatesKeepWhatThePatchLeavesOut) {
    PostsFixture fixture;
    const KeloPost draft = fixture.posts
                               ->create(KeloPostDraft{"First", {xStudio}, {{"https://m/a.jpg", "image", std::nullopt}},
                                                      "2026-10-01T09:00:00Z", JSONValue::object({{"x", "short"}})},
                                        KeloPostAction::draft)
                               .post;
    KeloPostPatch patch;
    patch.body = "Second";
    // An empty list is a value and clears the media, whereas a field left unset keeps what is
    // stored. The targets, schedule and overrides below are unset and must survive.
    patch.media = std::vector<KeloPostMediaRef>{};
    const KeloPostDetail updated = fixture.posts->update(draft.id, 1, patch);
    EXPECT_EQ(updated.post.body, "Second");
    EXPECT_EQ(updated.post.targets, draft.targets);
    EXPECT_EQ(updated.post.scheduledAt, draft.scheduledAt);
    EXPECT_EQ(updated.post.overrides, draft.overrides);
    EXPECT_EQ(updated.post.version, 2);
    EXPECT_EQ(updated.post.createdAt, draft.createdAt);
    // The clock has not moved, so the increase comes from the stamping rule: .001 for the draft,
    // .002 for the update. Comparing the strings works because stamps have a fixed width and run
    // from year down to millisecond.
    EXPECT_GT(updated.post.updatedAt, draft.updatedAt);
    EXPECT_TRUE(updated.media.empty());
    EXPECT_EQ(fixture.changes().back().kind, "post.updated");

    struct Case {
        const char* name;
        std::string id;
        std::int64_t version;
        KeloPostPatch patch;
        KeloError error;
    };
    KeloPostPatch blank;
    blank.body = "  \n";
    KeloPostPatch stranger;
    stranger.targets = std::vector<KeloPostTarget>{{"sa-nobody", "x"}};
    const std::string pending = fixture.create(KeloPostAction::submit).post.id;
    // Together the cases fix the order of checks: body, targets, lookup, version, then state. The
    // pending post with version 0 fails on both version and state and must report the version;
    // with its true version 1 it reports the state. The draft is at version 2 by now, so version 1
    // is stale for it.
    const Case cases[] = {
        {"blank body before the lookup", "post-none", 1, blank, KeloError::rejected(400, "empty_body")},
        {"unknown target before the lookup", "post-none", 1, stranger, KeloError::rejected(400, "unknown_target")},
        {"no such post", "post-none", 1, {}, KeloError::rejected(404, "not_found")},
        {"an old version", draft.id, 1, {}, KeloError::rejected(409, "version_conflict")},
        {"an old version of a pending post", pending, 0, {}, KeloError::rejected(409, "version_conflict")},
        {"pending approval", pending, 1, {}, KeloError::rejected(409, "invalid_state")},
        {"published", "post-1", 6, {}, KeloError::rejected(409, "invalid_state")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keloErrorOf([&] { fixture.posts->update(c.id, c.version, c.patch); }), c.error);
    }
    // Still 2, so none of the refused updates raised the version.
    EXPECT_EQ(fixture.posts->get(draft.id).post.version, 2);
}

TEST(MemoryPostsServiceTest, TransitionsMoveOnlyFromTheirStates) {
    enum class Move { submit, approve, reject, cancel, retry };
    struct Case {
        const char* name;
        KeloPostStatus from;
        Move move;
        std::optional<KeloPostStatus> to; // nullopt: refused as invalid_state
    };
    const Case cases[] = {
        {"submit a draft", KeloPostStatus::draft, Move::submit, KeloPostStatus::pendingApproval},
        {"submit a pending post", KeloPostStatus::pendingApproval, Move::submit, std::nullopt},
        {"approve", KeloPostStatus::pendingApproval, Move::approve, KeloPostStatus::approved},
        {"approve a draft", KeloPostStatus::draft, Move::approve, std::nullopt},
        {"reject", KeloPostStatus::pendingApproval, Move::reject, KeloPostStatus::draft},
        {"cancel a scheduled post", KeloPostStatus::scheduled, Move::cancel, KeloPostStatus::withdrawn},
        {"cancel a failed post", KeloPostStatus::failed, Move::cancel, KeloPostStatus::withdrawn},
        {"cancel a published post", KeloPostStatus::published, Move::cancel, std::nullopt},
        {"cancel a withdrawn post", KeloPostStatus::withdrawn, Move::cancel, std::nullopt},
        {"retry", KeloPostStatus::failed, Move::retry, KeloPostStatus::scheduled},
        {"retry a scheduled post", KeloPostStatus::scheduled, Move::retry, std::nullopt},
    };
    // Maps a table entry to a service call, so one loop can drive every transition. Retry breaks
    // out of the switch to the final return, which gives the lambda a value on each path.
    const auto apply = [](PostsService& posts, Move move, const std::string& id, std::int64_t version) {
        switch (move) {
        case Move::submit: return posts.submit(id, version, {});
        case Move::approve: return posts.approve(id, version, {});
        case Move::reject: return posts.reject(id, version, "Too loud", {});
        case Move::cancel: return posts.cancel(id, version, {});
        case Move::retry: break;
        }
        return posts.retry(id, version, {});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostsFixture fixture;
        // Forces the first seeded post, post-7, into the starting status without going through the
        // workflow. The approval by u-tobin is planted whatever the status, so that reject can be
        // seen to clear it, approve to replace it, and submit and cancel to leave it alone.
        fixture.state->withSeed([&](MemorySeed& seed) {
            seed.posts.front().setStatus(c.from);
            seed.posts.front().approvedBy = "u-tobin";
            seed.posts.front().approvedAt = "2026-09-12T10:21:44.905113Z";
        });
        const KeloPost before = fixture.posts->get("post-7").post;
        const auto move = [&](std::int64_t version) { return apply(*fixture.posts, c.move, "post-7", version); };
        // The stale version is tried first in every case, including those whose state is wrong
        // too, so a version conflict must win over invalid_state.
        EXPECT_EQ(keloErrorOf([&] { move(before.version - 1); }), KeloError::rejected(409, "version_conflict"));
        if (!c.to) {
            EXPECT_EQ(keloErrorOf([&] { move(before.version); }), KeloError::rejected(409, "invalid_state"));
            // The whole post is compared, so a refused move may not touch the version, the stamp
            // or the approval either.
            EXPECT_EQ(fixture.posts->get("post-7").post, before);
            continue;
        }
        const KeloPost after = move(before.version).post;
        EXPECT_EQ(after.status, *c.to);
        EXPECT_EQ(after.statusWord, c.to->rawValue());
        EXPECT_EQ(after.version, before.version + 1);
        // This is the first stamp of the fixture, although a stale call came before it. Had that
        // refused call used one up, the value here would be .002.
        EXPECT_EQ(after.updatedAt, "2026-09-14T10:00:00.001Z");
        EXPECT_EQ(fixture.changes().back().kind, "post.updated");
        if (c.move == Move::approve) {
            EXPECT_EQ(after.approvedBy, "u-maren");
            EXPECT_EQ(after.scheduledAt, before.scheduledAt); // it had a time: kept
        } else if (c.move == Move::reject) {
            EXPECT_EQ(after.approvedBy, std::nullopt);
            EXPECT_EQ(after.approvedAt, std::nullopt);
        } else if (c.move == Move::retry) {
            // A retried post is scheduled for the moment of the retry itself, using the same stamp
            // as the update.
            EXPECT_EQ(after.scheduledAt, after.updatedAt);
        } else {
            // What remains here is submit and cancel, which change the status but keep the
            // approval fields and the schedule.
            EXPECT_EQ(after.approvedBy, before.approvedBy);
            EXPECT_EQ(after.scheduledAt, before.scheduledAt);
        }
    }
    EXPECT_EQ(keloErrorOf([] { PostsFixture().posts->submit("post-none", 1); }), KeloError::rejected(404, "not_found"));
}

TEST(MemoryPostsServiceTest, StampsIncreaseStrictlyWithThreeFractionalDigits) {
    // postStamp takes this string by reference and stores its result in it, so each call below
    // depends on the one before.
    std::string last;
    const auto at = [](const char* text) { return *Support::parseInternetDateTime(text); };
    // Digits beyond the millisecond are cut, not rounded: .9999 gives .999.
    EXPECT_EQ(MemoryPostsService::postStamp(last, at("2026-09-14T10:00:00.9999Z")), "2026-09-14T10:00:00.999Z");
    // Cut to .999, this time equals the previous stamp, so the result is that stamp plus one
    // millisecond, carried into the next second.
    EXPECT_EQ(MemoryPostsService::postStamp(last, at("2026-09-14T10:00:00.9995Z")), "2026-09-14T10:00:01.000Z");
    // The clock has gone back an hour, yet the stamp still moves forward by one millisecond from
    // the last one.
    EXPECT_EQ(MemoryPostsService::postStamp(last, at("2026-09-14T09:00:00Z")), "2026-09-14T10:00:01.001Z");
    // Once the clock is ahead of the last stamp, its own time is used again.
    EXPECT_EQ(MemoryPostsService::postStamp(last, at("2026-09-14T11:00:00Z")), "2026-09-14T11:00:00.000Z");
    // A previous stamp that cannot be parsed sets no lower bound, so the clock's time is taken
    // even though it is earlier than the stamps above.
    last = "not a time";
    EXPECT_EQ(MemoryPostsService::postStamp(last, at("2026-09-14T09:00:00Z")), "2026-09-14T09:00:00.000Z");

    // With the clock standing still, every write of the workflow takes the next millisecond.
    PostsFixture fixture;
    std::vector<std::string> stamps;
    const KeloPost first = fixture.create(KeloPostAction::draft).post;
    const KeloPost second = fixture.create(KeloPostAction::draft).post;
    stamps.push_back(first.createdAt);
    stamps.push_back(second.createdAt);
    stamps.push_back(fixture.posts->submit(second.id, 1).post.updatedAt);
    // An absent approval time becomes an empty line, which split() drops, so the printed list of
    // gaps would no longer match.
    stamps.push_back(fixture.posts->approve(second.id, 2).post.approvedAt.value_or(""));
    fixture.now += std::chrono::hours(1);
    stamps.push_back(fixture.posts->cancel(first.id, 1).post.updatedAt);
    EXPECT_EQ(fixture.posts->list(KeloPostStatus::approved, 5, 0).posts.front().id, second.id);
    // The first post was cancelled an hour after the last write to the second, yet it is listed
    // below it: a later update does not move a post up.
    const auto page = fixture.posts->list(std::nullopt, 2, 0).posts;
    EXPECT_EQ(page.at(0).id, second.id); // made a millisecond later
    EXPECT_EQ(page.at(1).id, first.id);

    std::string lines;
    for (const std::string& stamp : stamps) lines += stamp + "\n";
    // A second date parser judges the text: 24 characters, a dot at index 19, a closing Z, a zero
    // offset and strictly rising times. It then prints the gaps between neighbours in
    // milliseconds.
    const std::string checked = KeloAPIKitTest::runPython(R"(
import sys
from datetime import datetime, timedelta
stamps = sys.stdin.read().split()
times = [datetime.fromisoformat(s) for s in stamps]
assert all(len(s) == 24 and s[19] == "." and s.endswith("Z") for s in stamps), stamps
assert all(t.utcoffset() == timedelta(0) for t in times)
assert all(a < b for a, b in zip(times, times[1:])), stamps
print([int((b - a) / timedelta(milliseconds=1)) for a, b in zip(times, times[1:])])
)",
                                                          lines);
    // The four writes on a still clock end in .001, .002, .003 and .004. The fifth comes an hour
    // later at 11:00:00.001, which is 3,600,000 minus 3 milliseconds after the fourth.
    EXPECT_EQ(checked, "[1, 1, 1, 3599997]\n");
}

TEST(MemoryPostsServiceTest, ListPagesNewestFirst) {
    PostsFixture fixture;
    struct Case {
        const char* name;
        std::optional<KeloPostStatus> status;
        std::int64_t limit, offset;
        std::vector<std::string> ids;
        std::int64_t answeredLimit, answeredOffset;
        bool more;
    };
    // Limits are held between 1 and 50 and a negative offset becomes 0, and the page reports the
    // corrected values. An offset past the end is not corrected: 9 stays 9 and the page is empty.
    // With seven posts, offset 5 leaves two and nothing more.
    const Case cases[] = {
        {"limit 0 is 1", std::nullopt, 0, 0, {"post-7"}, 1, 0, true},
        {"a negative offset is 0", std::nullopt, 2, -3, {"post-7", "post-6"}, 2, 0, true},
        {"the last page", std::nullopt, 500, 5, {"post-2", "post-1"}, 50, 5, false},
        {"past the end", std::nullopt, 10, 9, {}, 10, 9, false},
        {"one status", KeloPostStatus::withdrawn, 10, 0, {"post-6"}, 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PostPage page = fixture.posts->list(c.status, c.limit, c.offset);
        std::vector<std::string> ids;
        for (const KeloPost& post : page.posts) ids.push_back(post.id);
        EXPECT_EQ(ids, c.ids);
        // count is the number of posts on this page, not the number that match.
        EXPECT_EQ(page.count, static_cast<std::int64_t>(c.ids.size()));
        EXPECT_EQ(page.limit, c.answeredLimit);
        EXPECT_EQ(page.offset, c.answeredOffset);
        EXPECT_EQ(page.hasMore, c.more);
    }
    const KeloPostDetail seeded = fixture.posts->get("post-5");
    EXPECT_EQ(seeded.media.size(), 1U);
    EXPECT_EQ(seeded.attempts.size(), 3U);
    EXPECT_EQ(keloErrorOf([&] { fixture.posts->get("post-none"); }), KeloError::rejected(404, "not_found"));
}

TEST(MemoryPostsServiceTest, DisconnectingRevokesButKeepsTheAccount) {
    PostsFixture fixture;
    const KeloPostsAccounts before = fixture.posts->accounts();
    ASSERT_EQ(before.accounts.size(), 5U);
    EXPECT_EQ(before.connectable.size(), 4U);
    fixture.posts->disconnect("sa-threads");
    // Disconnecting an account that is already revoked is accepted and changes nothing further,
    // while an unknown id below is refused.
    fixture.posts->disconnect("sa-threads");
    const KeloPostsAccounts after = fixture.posts->accounts();
    // Starts from the earlier copy and changes two fields, so the comparison also proves that the
    // rest of the account and its place in the list stayed the same.
    KeloSocialAccount expected = before.accounts.at(2);
    expected.status = "revoked";
    expected.canDisconnect = false;
    EXPECT_EQ(after.accounts.at(2), expected);
    EXPECT_EQ(after.accounts.size(), 5U);
    EXPECT_EQ(keloErrorOf([&] { fixture.posts->disconnect("sa-none"); }), KeloError::rejected(404, "not_found"));
    // Unlike writes to posts, disconnecting stores no change event.
    EXPECT_TRUE(fixture.changes().empty());
}

} // namespace
} // namespace KeloAPIKit
