/*
 * Drives the app, repository and pull request calls through a signed-in client and compares the
 * answers with the seeded records. Two tests use the shared fixture's `live` client; the third
 * starts a server in its own process, because it must also reach the server's backend. State
 * builds up statement by statement: a commit moves a branch, a pull request records that branch's
 * head, and later checks, reviews and merges are compared with the shas returned earlier, so
 * reordering the steps changes the expected values. Refusals are compared as KeloError values,
 * which tells apart two refusals that share a status.
 */
#include "tools/tessaly-platform/PlatformServer.hpp"
#include "tools/tessaly-platform/tests/LiveClient.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/AppIntakeText.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/NextWithin.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace KeloAPIKit;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::nextWithin;
using TessalyPlatformTest::LiveClient;
using TessalyPlatformTest::PlatformProgramTest;

namespace {

// "a-3" (slug "beach-report") requires the check "unit" and a review for merges into "main"
// and queues "unit" for each new pull request; its pull requests are 12 (open) and 9 (merged).
constexpr const char* app = "a-3";
// The seeded README.md of main, compared in full, final newline included. It is read once before
// and once after the commit on "feature", to show that main did not move.
const std::string readme = "# beach-report\n\nSurf's up\n";

// Keeps the order of the input, so a comparison checks the sorting as well as the members.
std::vector<std::string> idsOf(const std::vector<KeloApp>& apps) {
    std::vector<std::string> ids;
    for (const KeloApp& each : apps)
        ids.push_back(each.id);
    return ids;
}

// Keeps the tree's order too; the expected lists rely on the folders "site" and "src" coming
// before the files.
std::vector<std::string> namesOf(const CodeTree& tree) {
    std::vector<std::string> names;
    for (const CodeTreeEntry& entry : tree.entries)
        names.push_back(entry.name);
    return names;
}

// Order is kept here as well, so {13, 12} also states that the newer pull request comes first.
std::vector<std::int64_t> numbersOf(const std::vector<AppPR>& prs) {
    std::vector<std::int64_t> numbers;
    for (const AppPR& pr : prs)
        numbers.push_back(pr.prNumber);
    return numbers;
}

TEST_F(PlatformProgramTest, AppsAndTheirRepositoriesRoundTrip) {
    live.signIn();
    const auto apps = live.backend.apps();
    const auto delivery = live.backend.delivery();

    // "a-4" is last in both orders; the first three places are what tell sorting by name (1, 3, 2)
    // from sorting by creation (2, 3, 1).
    EXPECT_EQ(idsOf(apps->list(AppListOrder::name, {})),
              (std::vector<std::string>{"a-1", "a-3", "a-2", "a-4"}));
    EXPECT_EQ(idsOf(apps->list(AppListOrder::created, {})),
              (std::vector<std::string>{"a-2", "a-3", "a-1", "a-4"}));
    // The lookup takes a slug as well as an id: "beach-report" must resolve to "a-3".
    const KeloApp report = apps->get("beach-report", {});
    EXPECT_EQ(report.id, app);
    EXPECT_EQ(report.repoFullName, "halvorne/beach-report");
    // The app's own record carries its open pull request 12 and leaves out the merged 9.
    EXPECT_EQ(numbersOf(report.prs), (std::vector<std::int64_t>{12}));
    // Quotes, an ampersand and a comma would come back changed if the text were escaped wrongly on
    // the way. The expected value comes from running the parser locally, so the service must read
    // the text exactly as the library does.
    const std::string text = "a booking app called \"Paws & Claws\", in teal";
    EXPECT_EQ(apps->intake(text, {}), AppIntakeText::parseAppIntake(text));

    // An empty path means the root of the repository.
    EXPECT_EQ(namesOf(apps->codeTree(app, "")),
              (std::vector<std::string>{"site", "src", "README.md", "kelocontext.json"}));
    EXPECT_EQ(namesOf(apps->codeTree(app, "src")), (std::vector<std::string>{"main.rs"}));
    const CodeBlob blob = apps->codeBlob(app, "README.md");
    EXPECT_EQ(blob.text, readme);
    EXPECT_EQ(blob.language, "markdown");

    // A branch and a commit on it; main keeps its file, the log and the diff show the change.
    EXPECT_TRUE(apps->createBranch(app, "feature", std::nullopt, {}).created);
    const CodeCommit commit =
        apps->commit(app, "feature", "Big swell", {{"README.md", "# beach-report\n\nBig swell\n"}}, {});
    EXPECT_EQ(commit.branch, "feature");
    EXPECT_EQ(apps->codeBlob(app, "feature", "README.md", {}).text, "# beach-report\n\nBig swell\n");
    EXPECT_EQ(apps->codeBlob(app, "README.md").text, readme);
    // A new branch is listed after the existing ones.
    EXPECT_EQ(apps->codeSummary(app, {}).branches, (std::vector<std::string>{"main", "develop", "feature"}));
    // The log runs newest first and holds two entries: the commit just made and the one the branch
    // started from.
    const CodeCommitPage log = delivery->commits(app, "feature");
    ASSERT_EQ(log.commits.size(), 2u);
    EXPECT_EQ(log.commits.front().sha, commit.sha);
    EXPECT_EQ(log.commits.front().subject, "Big swell");
    // Past the end of the two-commit log the answer is an empty list, not an error.
    EXPECT_TRUE(delivery->commits(app, "feature", 2, {}).commits.empty());
    const CodeDiff diff = delivery->diff(app, "main", "feature", {});
    ASSERT_EQ(diff.files.size(), 1u);
    EXPECT_EQ(diff.files[0].displayPath(), "README.md");
    EXPECT_EQ(diff.files[0].status, "modified");

    // A guarded commit removes a file; a second one against the old head is stale.
    const CodeCommit dropped =
        delivery->commitChanges(app, "feature", "Drop the context", {}, {"kelocontext.json"}, commit.sha, {});
    // The list of written files was empty, so a new sha shows that a removal alone is enough to
    // make a commit.
    EXPECT_NE(dropped.sha, commit.sha);
    EXPECT_EQ(namesOf(apps->codeTree(app, "feature", "", {})),
              (std::vector<std::string>{"site", "src", "README.md"}));
    EXPECT_EQ(
        keloErrorOf([&] {
            return delivery->commitChanges(app, "feature", "Late", {{"a.txt", "a"}}, {}, commit.sha, {});
        }),
        KeloError::rejected(409, "stale"));

    const BranchRule rule = delivery->branchRules(app, "main", {});
    EXPECT_EQ(rule.requiredChecks, (std::vector<std::string>{"unit"}));
    EXPECT_TRUE(rule.requireReview);
    EXPECT_TRUE(rule.stored);

    // `name` only labels a failing row. `call` returns nothing, so calls with different result
    // types fit in one table.
    struct Refusal {
        const char* name;
        std::function<void()> call;
        KeloError error;
    };
    // The codes matter as much as the statuses: "a-9" and "zephyr-notes" both give 404, but the
    // first app does not exist while the second exists without a repository. "feature" already
    // exists here, so the commit with neither writes nor removals is refused for being empty.
    const Refusal refusals[] = {
        {"an unknown app", [&] { apps->get("a-9", {}); }, KeloError::rejected(404, "not_found")},
        {"a blob without a path", [&] { apps->codeBlob(app, ""); },
         KeloError::rejected(400, "path_required")},
        {"an app without a repository", [&] { apps->codeTree("zephyr-notes", ""); },
         KeloError::rejected(404, "repo_not_provisioned")},
        {"a blank branch name", [&] { apps->createBranch(app, " ", std::nullopt, {}); },
         KeloError::rejected(400, "name_required")},
        {"a commit of nothing",
         [&] { delivery->commitChanges(app, "feature", "Nothing", {}, {}, std::nullopt, {}); },
         KeloError::rejected(400, "empty_commit")},
        {"a diff without a head", [&] { delivery->diff(app, std::nullopt, "", {}); },
         KeloError::rejected(400, "head_required")},
        {"blank intake", [&] { apps->intake(" \n", {}); }, KeloError::rejected(400, "text_required")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(keloErrorOf(r.call), r.error);
    }
}

TEST_F(PlatformProgramTest, PullRequestsOpenWithQueuedChecksAndMergesKeepTheirGates) {
    live.signIn();
    const auto apps = live.backend.apps();
    const auto delivery = live.backend.delivery();
    const std::string warning = "# Beach Report\n\nSurf warning today.\n";
    // No createBranch comes first: committing to a branch name that does not exist yet creates the
    // branch.
    apps->commit(app, "feature", "Surf warning", {{"site/index.kelo", warning}}, {});

    // The title is padded on purpose; it must be stored trimmed, as the listing below shows.
    // Numbering continues from the seeded 12, which gives 13.
    const OpenedPR opened = delivery->openPullRequest(app, "main", "feature", " Surf warning \n", {});
    EXPECT_EQ(opened.number, 13);
    EXPECT_EQ(opened.filesChanged, 1);
    const auto open = apps->pullRequests(app, AppPRState::open, {});
    EXPECT_EQ(numbersOf(open), (std::vector<std::int64_t>{13, 12}));
    EXPECT_EQ(open.front().title, "Surf warning");
    EXPECT_EQ(numbersOf(apps->pullRequests(app, AppPRState::merged, {})), (std::vector<std::int64_t>{9}));

    const PRChecks checks = delivery->checks(app, 13, std::nullopt, {});
    ASSERT_EQ(checks.checks.size(), 1u);
    EXPECT_EQ(checks.checks[0].name, "unit");
    EXPECT_EQ(checks.checks[0].status, "queued");
    EXPECT_EQ(checks.checks[0].headSha, opened.headSha);
    // The summary status is filled in only when a head sha is passed. The same queued "unit" check
    // gives no status here and "pending" on the next line.
    EXPECT_EQ(checks.ciStatus, std::nullopt);
    EXPECT_EQ(delivery->checks(app, 13, opened.headSha, {}).ciStatus, "pending");

    // The approval is recorded before the first merge attempt, so the refusal that follows is
    // about the queued check and not about a missing review.
    const PRReview review =
        delivery->submitReview(app, 13, PRReviewVerdict::approved, opened.headSha, " Looks right ", {});
    EXPECT_EQ(review.state, "approved");
    EXPECT_EQ(review.body, "Looks right");
    EXPECT_EQ(delivery->reviews(app, 13, opened.headSha, {}), (std::vector<PRReview>{review}));
    EXPECT_TRUE(delivery->reviews(app, 12, std::nullopt, {}).empty());

    // Through the pull request its checks still gate; a direct merge fast-forwards main.
    EXPECT_EQ(keloErrorOf([&] { return delivery->merge(app, "main", "feature", 13, {}); }),
              KeloError::rejected(409, "checks_pending"));
    // Without a pull request number the checks are not consulted. The resulting sha equals the
    // pull request's head, which shows that main moved to that commit and no separate merge commit
    // was made.
    EXPECT_EQ(delivery->merge(app, "main", "feature", std::nullopt, {}),
              (MergeOutcome{opened.headSha, true, false}));
    EXPECT_EQ(apps->codeBlob(app, "site/index.kelo").text, warning);

    // Both sides change one file differently: refused, and main keeps its own.
    apps->commit(app, "clash", "Ours", {{"README.md", "ours\n"}}, {});
    // This must follow the commit on "clash". If main changed first, "clash" would start from the
    // new README and the merge would have nothing to conflict with.
    apps->commit(app, "main", "Theirs", {{"README.md", "theirs\n"}}, {});
    EXPECT_EQ(keloErrorOf([&] { return delivery->merge(app, "main", "clash", std::nullopt, {}); }),
              KeloError::rejected(409, "merge_conflict"));
    EXPECT_EQ(apps->codeBlob(app, "README.md").text, "theirs\n");
    // A branch cannot be proposed for merging into itself.
    EXPECT_EQ(keloErrorOf([&] { return delivery->openPullRequest(app, "main", "main", std::nullopt, {}); }),
              KeloError::rejected(400, "bad_branch"));
}

// Takes one frame off the stream and returns the change in it. The result is empty when no frame
// arrives in time, when the frame has no event, or when the event is of another type; the frame is
// used up in these last two cases too. The change is copied out because `frame` ends with the
// function.
std::optional<EventsChange> nextChange(EventsService::Stream& stream) {
    const auto frame = nextWithin(stream);
    if (!frame || !frame->event) return std::nullopt;
    const auto* change = std::get_if<EventsChange>(&frame->event->value);
    if (change == nullptr) return std::nullopt;
    return *change;
}

// In process, so the test can play the build system that finishes the checks.
TEST(CodeRoutes, TheEventStreamSeesAPullRequestOpenedAndMerged) {
    TessalyPlatform::PlatformServer server(TessalyPlatform::ServerOptions{});
    server.start();
    {
        // The inner block ends the client and its stream before server.stop() runs.
        LiveClient live(server.baseURL());
        live.signIn();
        const auto delivery = live.backend.delivery();
        auto stream = live.backend.events()->stream(
            "ws-halvorne", [] { return std::nullopt; }, std::nullopt, std::nullopt);
        // The hello must be taken off first, or the first nextChange would meet it and return
        // nothing.
        static_cast<void>(nextWithin(stream)); // its hello

        // The commit announces no change of its own: the next frame read is already "pr.opened".
        delivery->commitChanges(app, "feature", "Surf warning", {{"site/index.kelo", "# Surf warning\n"}}, {},
                                std::nullopt, {});
        const OpenedPR opened = delivery->openPullRequest(app, "main", "feature", std::nullopt, {});
        const auto openedChange = nextChange(stream);
        ASSERT_TRUE(openedChange);
        EXPECT_EQ(openedChange->kind, "pr.opened");
        // The id of a pull request change joins the app id and the number: "a-3" and 13 give
        // "a-3:13".
        EXPECT_EQ(openedChange->id, "a-3:13");
        EXPECT_EQ(openedChange->prNumber(), 13);

        // Finishing "unit" opens the check gate that would otherwise refuse the merge with
        // "checks_pending". Its frame has to be read before the merge frames, since the stream is
        // read strictly in order.
        server.backend().simulateChecks(app, 13, "unit", "done", "success");
        const auto checked = nextChange(stream);
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->kind, "check.updated");
        // main also requires a review. Submitting one puts no change on the stream, so the next
        // frame belongs to the merge.
        delivery->submitReview(app, 13, PRReviewVerdict::approved, opened.headSha, std::nullopt, {});
        EXPECT_EQ(delivery->merge(app, "main", "feature", 13, {}),
                  (MergeOutcome{opened.headSha, true, false}));
        const auto merged = nextChange(stream);
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->kind, "pr.merged");
        EXPECT_EQ(merged->id, "a-3:13");
        // One merge yields two changes in a fixed order, first "pr.merged" and then
        // "deploy.created" for the same app.
        const auto deployed = nextChange(stream);
        ASSERT_TRUE(deployed);
        EXPECT_EQ(deployed->kind, "deploy.created");
        EXPECT_EQ(deployed->appId(), app);
    }
    server.stop();
}

} // namespace
