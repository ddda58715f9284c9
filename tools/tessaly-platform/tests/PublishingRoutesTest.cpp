/*
 * Signs a client in to the served platform and checks posts, linked accounts and the game
 * catalogue through it. One test walks a post through its workflow, feeding the version each
 * answer returns into the next call and reading one change from the event stream per step. The
 * post listing and account tests compare answers with a separate in-memory back end on the same
 * seed, so those comparisons have to run before the test changes anything on the served side.
 * Refusals are compared as whole errors, status and code together.
 */
#include "tools/tessaly-platform/tests/LiveClient.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryGameCatalogService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"
#include "platform/testing/NextWithin.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace KeloAPIKit;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::nextWithin;
using TessalyPlatformTest::PlatformProgramTest;

namespace {

// The next frame of the stream, which must be a change.
EventsChange expectChange(EventsService::Stream& stream) {
    // Three things can be missing: the frame, the event in it, or a change as the event's value.
    // The failure recorded is not fatal and an empty change goes back, so the caller runs on and
    // its own checks on kind and id report as well.
    const auto frame = nextWithin(stream);
    if (!frame || !frame->event || !std::holds_alternative<EventsChange>(frame->event->value)) {
        ADD_FAILURE() << "no change frame";
        return {};
    }
    return std::get<EventsChange>(frame->event->value);
}

TEST_F(PlatformProgramTest, APostMovesThroughItsWorkflowAndEachStepIsAnnounced) {
    live.signIn();
    // The stream is opened before the post is created, so the creation is announced on it. The
    // hello is taken off first, because expectChange fails on a frame that is not a change.
    auto events = live.backend.events()->stream("ws-halvorne", [] { return std::nullopt; }, std::nullopt, std::nullopt);
    ASSERT_TRUE(nextWithin(events)); // its hello

    const auto posts = live.backend.posts();
    const KeloPostDraft draft{"Mix notes are up",
                              {{"sa-x-studio", "x"}},
                              {{"https://media.example/cover.png", "image", "image/png"}},
                              "2026-10-01T09:00:00Z",
                              std::nullopt};
    const KeloPostDetail made = posts->create(draft, KeloPostAction::draft, {});
    EXPECT_EQ(made.post.status, KeloPostStatus::draft);
    EXPECT_EQ(made.post.body, "Mix notes are up");
    EXPECT_EQ(made.post.targets, draft.targets);
    EXPECT_EQ(made.post.scheduledAt, "2026-10-01T09:00:00Z");
    // A new post starts at version 1, which is where the step loop below begins counting.
    EXPECT_EQ(made.post.version, 1);
    ASSERT_EQ(made.media.size(), 1U);
    EXPECT_EQ(made.media[0].url, "https://media.example/cover.png");
    EXPECT_TRUE(made.can.edit);
    const std::string id = made.post.id;
    const EventsChange created = expectChange(events);
    EXPECT_EQ(created.kind, "post.created");
    EXPECT_EQ(created.id, id);

    // Only the body is set. The update keeps the post a draft, and the new text must then survive
    // every later step.
    KeloPostPatch patch;
    patch.body = "Mix notes, second pass";
    // The call takes the version as an argument so that one step can be tried with a stale version
    // and then with the current one.
    struct Step {
        const char* name;
        std::function<KeloPostDetail(std::int64_t version)> call;
        KeloPostStatus to;
    };
    // The order matters, since each step starts from the status the one before it left: draft,
    // draft after the update, pending, back to draft on rejection, pending, approved, withdrawn.
    // The lambdas hold id, patch and posts by reference, so these must outlive the loop.
    const Step steps[] = {
        {"update", [&](std::int64_t version) { return posts->update(id, version, patch, {}); }, KeloPostStatus::draft},
        {"submit", [&](std::int64_t version) { return posts->submit(id, version, {}); },
         KeloPostStatus::pendingApproval},
        {"reject", [&](std::int64_t version) { return posts->reject(id, version, " Too loud ", {}); },
         KeloPostStatus::draft},
        {"submit again", [&](std::int64_t version) { return posts->submit(id, version, {}); },
         KeloPostStatus::pendingApproval},
        {"approve", [&](std::int64_t version) { return posts->approve(id, version, {}); }, KeloPostStatus::approved},
        {"cancel", [&](std::int64_t version) { return posts->cancel(id, version, {}); }, KeloPostStatus::withdrawn},
    };
    // Each of the six steps raises the version by one, so the post ends at version 7.
    std::int64_t version = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A version the post has moved past is refused as the platform refuses it.
        if (version > 1) {
            // Before submit, for example, the version is 2 and the call is first tried with 1. The
            // refused call must leave the post alone, as the real call after it still expects to
            // land on exactly version 3. The first step is skipped because version 1 has no
            // predecessor.
            EXPECT_EQ(keloErrorOf([&] { step.call(version - 1); }), KeloError::rejected(409, "version_conflict"));
        }
        const KeloPostDetail after = step.call(version);
        EXPECT_EQ(after.post.status, step.to);
        EXPECT_EQ(after.post.version, version + 1);
        EXPECT_EQ(after.post.body, "Mix notes, second pass");
        // A fresh read must equal the step's answer in full, so the answer reflects what was
        // stored.
        EXPECT_EQ(posts->get(id, {}), after);
        const EventsChange updated = expectChange(events);
        EXPECT_EQ(updated.kind, "post.updated");
        EXPECT_EQ(updated.id, id);
        // Fatal on purpose, since the next line dereferences the member.
        ASSERT_NE(updated.hint.member("status"), nullptr);
        EXPECT_EQ(*updated.hint.member("status"), JSONValue(std::string(step.to.rawValue())));
        version = after.post.version;
    }
    // The approver is still on record after the cancel that followed the approval.
    EXPECT_EQ(posts->get(id, {}).post.approvedBy, "u-maren");
    // The version passed is the current one, so the refusal comes from the withdrawn status and
    // not from a version conflict.
    EXPECT_EQ(keloErrorOf([&] { posts->retry(id, version, {}); }), KeloError::rejected(409, "invalid_state"));
}

TEST_F(PlatformProgramTest, PostsListAndRefuseAsTheInMemoryServiceDoes) {
    live.signIn();
    const auto posts = live.backend.posts();
    KeloAPIKitTest::MemoryBackendFixture memory;
    // The program runs the same seed: a seeded post arrives whole, media, attempts and all.
    EXPECT_EQ(posts->get("post-5", {}), memory.backend.posts()->get("post-5", {}));
    // Compared before this test creates a post, which the separate in-memory back end would not
    // hold.
    EXPECT_EQ(posts->list(std::nullopt, 3, 2, {}), memory.backend.posts()->list(std::nullopt, 3, 2, {}));

    // Creating with the submit action puts the post straight into pending approval, even with no
    // targets and no schedule. The page below holds it alone, so the seed has no pending post of
    // its own.
    const KeloPostDetail submitted =
        posts->create(KeloPostDraft{"Out Friday", {}, {}, std::nullopt, std::nullopt}, KeloPostAction::submit, {});
    const PostPage pending = posts->list(KeloPostStatus::pendingApproval, 10, 0, {});
    ASSERT_EQ(pending.posts.size(), 1U);
    EXPECT_EQ(pending.posts[0], submitted.post);
    EXPECT_FALSE(pending.hasMore);

    struct Refusal {
        const char* name;
        std::function<void()> call;
        KeloError error;
    };
    // A body of nothing but white space counts as empty, in a patch as in a new draft.
    KeloPostPatch blank;
    blank.body = " \n";
    // Each call is valid except for the one thing it tests. The blank patch carries version 1,
    // which the submitted post still has, and the cancel reads the current version of post-1
    // first, so neither can fail as a version conflict.
    const Refusal refusals[] = {
        {"a blank body",
         [&] { posts->create(KeloPostDraft{"  ", {}, {}, std::nullopt, std::nullopt}, KeloPostAction::draft, {}); },
         KeloError::rejected(400, "empty_body")},
        {"an account never linked",
         [&] {
             // The body is filled in, so the unknown account is the reason for the refusal.
             posts->create(KeloPostDraft{"Hi", {{"sa-nobody", "x"}}, {}, std::nullopt, std::nullopt},
                           KeloPostAction::draft, {});
         },
         KeloError::rejected(400, "unknown_target")},
        {"a blank patch", [&] { posts->update(submitted.post.id, 1, blank, {}); }, KeloError::rejected(400, "empty_body")},
        {"no such post", [&] { posts->get("post-none", {}); }, KeloError::rejected(404, "not_found")},
        {"a published post", [&] { posts->cancel("post-1", posts->get("post-1", {}).post.version, {}); },
         KeloError::rejected(409, "invalid_state")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(keloErrorOf(r.call), r.error);
    }
}

TEST_F(PlatformProgramTest, DisconnectingAnAccountRevokesIt) {
    live.signIn();
    const auto posts = live.backend.posts();
    const KeloPostsAccounts before = posts->accounts({});
    KeloAPIKitTest::MemoryBackendFixture memory;
    EXPECT_EQ(before, memory.backend.posts()->accounts({}));

    // Disconnecting keeps the account in the list and changes its status, which is why the sizes
    // must match below.
    posts->disconnect("sa-threads", {});
    const KeloPostsAccounts after = posts->accounts({});
    // Fatal, because the loop reads both lists at the same index. It also relies on the order
    // staying the same.
    ASSERT_EQ(after.accounts.size(), before.accounts.size());
    for (std::size_t at = 0; at < after.accounts.size(); ++at) {
        SCOPED_TRACE(after.accounts[at].id);
        const bool revoked = after.accounts[at].id == "sa-threads";
        EXPECT_EQ(after.accounts[at].status, revoked ? "revoked" : before.accounts[at].status);
        // Every other account must still be open to disconnecting, so the seed may hold none that
        // is not.
        EXPECT_EQ(after.accounts[at].canDisconnect, !revoked);
    }
    EXPECT_EQ(keloErrorOf([&] { posts->disconnect("sa-none", {}); }), KeloError::rejected(404, "not_found"));
}

TEST_F(PlatformProgramTest, TheGameCatalogueArrivesWhole) {
    const auto games = live.backend.gameCatalog();
    // Has to come before the sign-in, as it checks that the catalogue is closed to a client
    // without a session.
    EXPECT_EQ(keloErrorOf([&] { games->games({}); }), KeloError::unauthorized());
    live.signIn();
    const std::vector<GameRelease>& catalogue = MemoryGameCatalogService::catalogue();
    // The games call gives only the first release of the catalogue, while releases gives them all
    // for the game's id. That id is matched by case: "skerry" is found and "Skerry" is not.
    EXPECT_EQ(games->games({}), (std::vector<GameRelease>{catalogue.front()}));
    EXPECT_EQ(games->releases("skerry", {}), catalogue);
    EXPECT_EQ(keloErrorOf([&] { games->releases("Skerry", {}); }), KeloError::rejected(404, "not_found"));
}

} // namespace
