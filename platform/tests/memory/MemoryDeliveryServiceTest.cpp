/*
 * Checks the in-memory delivery service: commits, logs, diffs, pull requests, reviews, checks,
 * branch rules and merges. Tests drive it through DeliveryFixture on the demo app "a-3" and then
 * read the seed, the runtime state and the stored events to see what a call changed or left alone.
 * Commits, checks, reviews and deployments draw their numbers from one counter that starts at 101,
 * so the expected ids depend on the exact order of calls in a test. "main" keeps its tree in the
 * seed, while other branches keep theirs in the runtime state.
 */
#include "platform/memory/MemoryDeliveryService.hpp"

#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryBackendFixture;

// "a-3" requires the check "unit" and a review for merges into "main" and queues "unit" for
// every new pull request; its pull requests are 12 (open) and 9 (merged).
struct DeliveryFixture : MemoryBackendFixture {
    using MemoryBackendFixture::MemoryBackendFixture;

    // Base classes are constructed first, so the back end exists by the time this is initialised,
    // also with the inherited constructors.
    std::shared_ptr<MemoryDeliveryService> delivery = backend.memoryDelivery();

    // Commits without an expected head, so it does not meet the staleness test, and returns the
    // new sha. The first commit of a fresh fixture gives "mem-sha-101".
    std::string commit(const std::string& branch, std::vector<CodeCommitFile> files,
                       std::vector<std::string> deletes = {}) {
        return delivery->commitChanges("a-3", branch, "Change " + branch, files, deletes, std::nullopt).sha;
    }
    // A branch "feature" with one changed file and its pull request, number 13.
    OpenedPR openFeature() {
        // On a fresh fixture the commit takes number 101 and the check queued for the pull request
        // 102, so the next id drawn is 103. Several tests below rely on this.
        commit("feature", {{"site/index.kelo", "# Beach Report\n\nSurf warning today.\n"}});
        return delivery->openPullRequest("a-3", "main", "feature", std::nullopt);
    }
    // Picks the change events out of the stored frames, oldest first, without a stream having to
    // be open. Notifications and other frames are skipped.
    std::vector<EventsChange> changes() const {
        std::vector<EventsChange> found;
        for (const EventsFrame& frame : backend.state()->storedEvents()) {
            if (const auto* change = std::get_if<EventsChange>(&frame.value)) found.push_back(*change);
        }
        return found;
    }
    // Works on a copy of the seed, so the result is a snapshot: call it again after a merge to see
    // the new state.
    AppPR pr(std::int64_t number) const {
        const MemorySeed current = seed();
        for (const AppPR& candidate : current.appPRs.at("a-3"))
            if (candidate.prNumber == number) return candidate;
        throw std::logic_error("no pull request");
    }
    // Writes straight into the runtime state, because a review sent through the service is signed
    // by the signed-in user, "u-maren". It goes to the front, as lists run newest first. No number
    // is drawn from the counter and no event is made, so ids and event counts in the tests stay
    // put.
    void addReview(std::int64_t pr, const std::string& reviewer, const std::string& state,
                   const std::string& headSha) {
        backend.state()->withRuntime([&](MemoryState::Runtime& runtime) {
            auto& reviews = runtime.prReviews["a-3"];
            reviews.insert(reviews.begin(), PRReview{"r-" + reviewer, pr, reviewer, state, headSha, {}, "now"});
        });
    }
};

std::vector<std::string> shasOf(const CodeCommitPage& page) {
    std::vector<std::string> shas;
    for (const CodeCommitInfo& info : page.commits) shas.push_back(info.sha);
    return shas;
}

TEST(MemoryDeliveryServiceTest, EveryCallResolvesTheAppAfterTheGate) {
    // The second argument leaves the fixture signed out. The app exists, so the refusal comes from
    // the gate.
    DeliveryFixture signedOut(MemorySeed::demo(), false);
    EXPECT_EQ(keloErrorOf([&] { signedOut.delivery->branchRules("a-3", "main"); }), KeloError::unauthorized());
    DeliveryFixture fixture;
    EXPECT_EQ(keloErrorOf([&] { fixture.delivery->commits("nope", std::nullopt, 1); }),
              KeloError::rejected(404, "not_found"));
    // This app is known but has no code, which is a different answer from an unknown app.
    EXPECT_EQ(keloErrorOf([&] { fixture.delivery->diff("zephyr-notes", std::nullopt, ""); }),
              KeloError::rejected(404, "repo_not_provisioned"));
    // By slug, stored under the id.
    fixture.delivery->submitReview("beach-report", 12, PRReviewVerdict::approved, "sha", std::nullopt);
    EXPECT_EQ(fixture.delivery->reviews("a-3", 12, std::nullopt).size(), 1U);
}

TEST(MemoryDeliveryServiceTest, CommitPagesEndWithTheVirtualRoot) {
    DeliveryFixture fixture;
    // Page 0 is read as page 1 and a missing ref as "main". With no commits made, the log still
    // holds one entry, the virtual root, so a branch has a head sha from the start.
    const CodeCommitPage empty = fixture.delivery->commits("a-3", std::nullopt, 0);
    EXPECT_EQ(empty.ref, "main");
    EXPECT_EQ(empty.page, 1);
    EXPECT_FALSE(empty.hasMore);
    ASSERT_EQ(empty.commits.size(), 1U);
    EXPECT_EQ(empty.commits.front(),
              CodeCommitInfo::make("mem-root-a-3", "mem-root", "Kelo", "", "Initial commit"));

    // Each branch has its own log, newest first and ending in the root: the commit made on "main"
    // further down does not appear on "feature", nor the other way round.
    const std::string first = fixture.commit("feature", {{"a.txt", "a\n"}});
    const std::string second = fixture.commit("feature", {{"b.txt", "b\n"}});
    EXPECT_EQ(shasOf(fixture.delivery->commits("a-3", "feature", 1)),
              (std::vector<std::string>{second, first, "mem-root-a-3"}));
    const std::string onMain = fixture.commit("main", {{"c.txt", "c\n"}});
    // An empty ref means "main" too, just like a missing one.
    EXPECT_EQ(shasOf(fixture.delivery->commits("a-3", "")), (std::vector<std::string>{onMain, "mem-root-a-3"}));
    EXPECT_EQ(fixture.delivery->headSha("a-3", std::nullopt), onMain);
    // A page past the end is an empty page and not an error, and it keeps the number asked for.
    const CodeCommitPage later = fixture.delivery->commits("a-3", "feature", 2);
    EXPECT_EQ(later.page, 2);
    EXPECT_TRUE(later.commits.empty());
}

TEST(MemoryDeliveryServiceTest, DiffsShowWhatTheHeadChangedSinceItsForkPoint) {
    DeliveryFixture fixture;
    // One commit both edits a file and deletes another, so the diff has to show a modified and a
    // deleted entry.
    fixture.commit("feature", {{"README.md", "# beach-report\n\nSurf's up today\n"}}, {"kelocontext.json"});
    // "main" moving on later does not show in the head's diff.
    fixture.commit("main", {{"src/main.rs", "fn main() {}\n"}});

    const CodeDiff diff = fixture.delivery->diff("a-3", std::nullopt, "feature");
    EXPECT_EQ(diff.base, "main");
    EXPECT_EQ(diff.head, "feature");
    ASSERT_EQ(diff.files.size(), 2U);
    EXPECT_EQ(diff.files[0].newPath, "README.md");
    EXPECT_EQ(diff.files[0].status, "modified");
    EXPECT_EQ(diff.files[1].oldPath, "kelocontext.json");
    EXPECT_EQ(diff.files[1].status, "deleted");
    // The totals run over both files and count lines of the demo texts, so editing those two files
    // in the demo seed changes them.
    EXPECT_EQ(diff.additions(), 1);
    EXPECT_EQ(diff.deletions(), 4);

    // A branch never cut is compared with the base's tree.
    EXPECT_TRUE(fixture.delivery->diff("a-3", "main", "never-made").files.empty());
    EXPECT_EQ(keloErrorOf([&] { fixture.delivery->diff("a-3", "main", ""); }),
              KeloError::rejected(400, "head_required"));
}

TEST(MemoryDeliveryServiceTest, StaleCommitsAreRefused) {
    DeliveryFixture fixture;
    // Passes the expected head as its last argument: the commit is accepted when that equals the
    // branch's current head, or when it is missing or empty.
    const auto commit = [&](const std::string& branch, std::vector<CodeCommitFile> files,
                            std::vector<std::string> deletes, std::optional<std::string> expected) {
        return fixture.delivery->commitChanges("a-3", branch, "m", files, deletes, expected);
    };
    // Each call names the head left by the one before: the virtual root, then 102 after the commit
    // that skipped the test. A branch without commits is matched by its root id.
    EXPECT_EQ(commit("main", {{"a", "1"}}, {}, "mem-root-a-3").sha, "mem-sha-101");
    EXPECT_EQ(commit("main", {}, {"a"}, "").sha, "mem-sha-102"); // empty: no test
    EXPECT_EQ(commit("main", {{"a", "2"}}, {}, "mem-sha-102").sha, "mem-sha-103");

    struct Refusal {
        const char* name;
        std::function<void()> call;
        KeloError error;
    };
    // The last two entries are wrong in two ways at once. Their errors show that the branch name
    // and the content are examined before the expected head.
    const Refusal refusals[] = {
        {"an older head", [&] { commit("main", {{"a", "3"}}, {}, "mem-sha-102"); }, KeloError::rejected(409, "stale")},
        {"the head of another branch", [&] { commit("other", {{"a", "3"}}, {}, "mem-sha-103"); },
         KeloError::rejected(409, "stale")},
        {"no branch before staleness", [&] { commit("", {{"a", "3"}}, {}, "old"); },
         KeloError::rejected(400, "bad_branch")},
        {"nothing to commit before staleness", [&] { commit("main", {}, {}, "old"); },
         KeloError::rejected(400, "empty_commit")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(keloErrorOf(r.call), r.error);
    }
    EXPECT_EQ(fixture.seed().appCode.at("a-3").at("a"), "2");
    // The refused commit to "other" must not have created that branch as a side effect.
    EXPECT_FALSE(fixture.backend.appBranches().contains("a-3"));
}

TEST(MemoryDeliveryServiceTest, OpeningQueuesTheAppsChecksForTheHead) {
    DeliveryFixture fixture;
    const OpenedPR opened = fixture.openFeature();
    // The base has no commits yet, so its sha is the virtual root, while the head's is the commit
    // just made.
    EXPECT_EQ(opened, (OpenedPR{13, "mem-root-a-3", "mem-sha-101", 1}));

    const AppPR pr = fixture.pr(13);
    EXPECT_EQ(pr.title, "Merge feature into main");
    EXPECT_EQ(pr.state, "open");
    EXPECT_FALSE(pr.isIlko);
    EXPECT_EQ(pr.author, "maren.o");
    EXPECT_EQ(fixture.seed().appPRs.at("a-3").front().prNumber, 13);

    const PRChecks checks = fixture.delivery->checks("a-3", 13, std::nullopt);
    ASSERT_EQ(checks.checks.size(), 1U);
    // The check takes 102, right after the commit's 101, from the same counter.
    EXPECT_EQ(checks.checks[0].id, "check-102");
    EXPECT_EQ(checks.checks[0].status, "queued");
    EXPECT_EQ(checks.checks[0].headSha, "mem-sha-101");
    EXPECT_EQ(checks.checks[0].phase(), PRCheckRun::Phase::queued);
    // A summary belongs to one head: without a head sha there is none, and with the head's sha the
    // queued run gives "pending".
    EXPECT_EQ(checks.ciStatus, std::nullopt);
    EXPECT_EQ(fixture.delivery->checks("a-3", 13, "mem-sha-101").ciStatus, "pending");

    const auto changes = fixture.changes();
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].kind, "pr.opened");
    EXPECT_EQ(changes[0].entity, "pr");
    // The event's id joins app and number with a colon, and its accessors give the two back
    // separately.
    EXPECT_EQ(changes[0].id, "a-3:13");
    EXPECT_EQ(changes[0].appId(), "a-3");
    EXPECT_EQ(changes[0].prNumber(), 13);
}

TEST(MemoryDeliveryServiceTest, TitlesAndAgentBranches) {
    struct Case {
        const char* name;
        std::string head;
        std::optional<std::string> title;
        std::string expectedTitle;
        bool agent;
    };
    // A title is trimmed first, and a blank one falls back to the generated text. The agent mark
    // needs "ilko/" at the very start of the branch name, slash included: "feature/ilko/x" and
    // "ilko-banner" both miss it.
    const Case cases[] = {
        {"blank title", "topic", " \n\t", "Merge topic into main", false},
        {"trimmed title", "topic", "  Add banner\n", "Add banner", false},
        {"cut to 200 characters", "topic", std::string(250, 'x'), std::string(200, 'x'), false},
        {"agent branch", "ilko/banner", std::nullopt, "Merge ilko/banner into main", true},
        {"agent prefix further on", "feature/ilko/x", std::nullopt, "Merge feature/ilko/x into main", false},
        {"no slash", "ilko-banner", std::nullopt, "Merge ilko-banner into main", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, because "topic" is used more than once and has to start
        // without commits or pull requests.
        DeliveryFixture fixture;
        fixture.commit(c.head, {{"new.txt", "new\n"}});
        const OpenedPR opened = fixture.delivery->openPullRequest("a-3", "main", c.head, c.title);
        EXPECT_EQ(fixture.pr(opened.number).title, c.expectedTitle);
        EXPECT_EQ(fixture.pr(opened.number).isIlko, c.agent);
    }
}

TEST(MemoryDeliveryServiceTest, OpeningRefusesEmptyOrUnchangedBranches) {
    MemorySeed seed = MemorySeed::demo();
    // Removes the app's entry altogether, so that the test can see whether a refusal creates one
    // and which number comes first.
    seed.appPRs.erase("a-3");
    DeliveryFixture fixture(seed);
    fixture.backend.memoryApps()->createBranch("a-3", "untouched", std::nullopt);
    fixture.commit("feature", {{"new.txt", "new\n"}});

    // The first three pairs are bad names: an empty base, an empty head, and a branch into itself.
    // The other two name usable branches whose head has nothing new, one cut without commits and
    // one that was not made at all.
    const std::pair<std::string, std::string> refusals[] = {
        {"", "feature"}, {"main", ""}, {"feature", "feature"}, {"main", "untouched"}, {"main", "never-made"}};
    for (const auto& [base, head] : refusals) {
        SCOPED_TRACE(base + " <- " + head);
        const bool sameOrEmpty = base.empty() || head.empty() || base == head;
        // The bindings are captured again as plain references, since not every compiler lets a
        // lambda capture structured bindings directly.
        EXPECT_EQ(keloErrorOf([&, &base = base, &head = head] {
                      fixture.delivery->openPullRequest("a-3", base, head, std::nullopt);
                  }),
                  KeloError::rejected(400, sameOrEmpty ? "bad_branch" : "no_changes"));
    }
    EXPECT_FALSE(fixture.seed().appPRs.contains("a-3"));
    EXPECT_TRUE(fixture.changes().empty());
    // The first pull request of an app is number 1.
    EXPECT_EQ(fixture.delivery->openPullRequest("a-3", "main", "feature", "First").number, 1);
}

TEST(MemoryDeliveryServiceTest, ReviewsOfAHeadKeepEachReviewersNewest) {
    DeliveryFixture fixture;
    fixture.delivery->submitReview("a-3", 12, PRReviewVerdict::changesRequested, "sha-1", "Needs tests");
    // The leading space is kept, so this approval belongs to the head " sha-1" and not to "sha-1".
    const PRReview approved = fixture.delivery->submitReview("a-3", 12, PRReviewVerdict::approved, " sha-1", std::nullopt);
    // A review for another pull request number takes 103 from the counter but must not show up in
    // the lists for 12.
    fixture.delivery->submitReview("a-3", 7, PRReviewVerdict::approved, "sha-1", std::nullopt);
    EXPECT_EQ(approved.id, "review-102");
    EXPECT_EQ(approved.reviewerId, "u-maren");
    EXPECT_EQ(approved.state, "approved");
    EXPECT_EQ(approved.headSha, " sha-1");
    fixture.addReview(12, "u-tobin", "approved", "sha-1");

    const auto ids = [&](std::optional<std::string> head) {
        std::vector<std::string> found;
        for (const PRReview& review : fixture.delivery->reviews("a-3", 12, head)) found.push_back(review.id);
        return found;
    };
    // For "sha-1" the list holds the newest review of each reviewer: the one just added and 101.
    // Review 102 is missing because its head differs by the space. Without a head the whole
    // history comes back, with both reviews by the same person.
    EXPECT_EQ(ids("sha-1"), (std::vector<std::string>{"r-u-tobin", "review-101"}));
    EXPECT_EQ(ids(std::nullopt), (std::vector<std::string>{"r-u-tobin", "review-102", "review-101"}));
    EXPECT_EQ(ids(""), ids(std::nullopt));
    // A head sha made of blanks counts as empty, although one with other characters is stored
    // untrimmed.
    EXPECT_EQ(keloErrorOf([&] {
                  fixture.delivery->submitReview("a-3", 12, PRReviewVerdict::approved, " \t ", std::nullopt);
              }),
              KeloError::rejected(400, "empty_head_sha"));
}

TEST(MemoryDeliveryServiceTest, TheCISummaryReadsTheNewestRunOfEachRequiredCheck) {
    struct Case {
        const char* name;
        std::vector<std::string> required;
        std::vector<std::pair<std::string, std::optional<std::string>>> runs; // oldest first: status, conclusion
        std::optional<std::string> summary;
    };
    // A required check without a run is pending, "cancelled" counts as a failure and "skipped" as
    // a success. In "newest decides" the later running run hides the earlier failure. With nothing
    // required there is no summary, even after a failed run.
    const Case cases[] = {
        {"no run", {"build"}, {}, "pending"},
        {"cancelled", {"build"}, {{"done", "cancelled"}}, "failure"},
        {"skipped", {"build"}, {{"done", "skipped"}}, "success"},
        {"newest decides", {"build"}, {{"done", "failure"}, {"running", std::nullopt}}, "pending"},
        {"nothing required", {}, {{"done", "failure"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySeed seed = MemorySeed::demo();
        // Changes the first stored rule of the app, the one for "main", before the fixture is
        // built from the seed.
        seed.branchRules["a-3"].front().requiredChecks = c.required;
        DeliveryFixture fixture(seed);
        fixture.backend.state()->withRuntime([&](MemoryState::Runtime& runtime) {
            auto& runs = runtime.prChecks["a-3"];
            for (const auto& [status, conclusion] : c.runs) {
                PRCheckRun run;
                run.id = "run-" + std::to_string(runs.size());
                run.prNumber = 12;
                run.headSha = "head";
                run.name = "build";
                run.status = status;
                run.conclusion = conclusion;
                // The case lists its runs oldest first, while the state keeps them newest first,
                // so each goes to the front.
                runs.insert(runs.begin(), run);
            }
            // A run of another head never counts.
            runs.push_back(PRCheckRun{"other", 12, "older", "build", "done", "success", {}, {}, {}, {}, "then"});
        });
        EXPECT_EQ(fixture.delivery->checks("a-3", 12, "head").ciStatus, c.summary);
        EXPECT_EQ(fixture.delivery->checks("a-3", 12, "head").checks.size(), c.runs.size());
    }
}

TEST(MemoryDeliveryServiceTest, RulesOfBranchesWithoutOneAreTheDefault) {
    DeliveryFixture fixture;
    EXPECT_TRUE(fixture.delivery->branchRules("a-3", "main").stored);
    // Asked by slug for a branch without a rule: the answer requires no checks and no review,
    // names the branch asked for, and its last field says that it is not a stored rule.
    const BranchRule fallback = fixture.delivery->branchRules("beach-report", "develop");
    EXPECT_EQ(fallback, (BranchRule{"develop", {}, false, false, {"admin", "editor"}, false}));
}


TEST(MemoryDeliveryServiceTest, PullRequestGatesAnswerInTheirOrder) {
    using Prepare = std::function<void(DeliveryFixture&)>;
    // Returns a step that ends the "unit" check of pull request 13. The conclusion is captured by
    // value because the step runs after this call has returned.
    const auto checksEnd = [](std::string conclusion) {
        return [conclusion](DeliveryFixture& f) { f.backend.simulateChecks("a-3", 13, "unit", "done", conclusion); };
    };
    // The front entry is number 13, since openFeature has run and new pull requests go first.
    const auto markMerged = [](DeliveryFixture& f) {
        f.backend.state()->withSeed([](MemorySeed& seed) { seed.appPRs.at("a-3").front().state = "merged"; });
    };
    // Edits on "main" the same file that "feature" changed, with another text, so a merge of the
    // two has to conflict.
    const auto conflict = [](DeliveryFixture& f) {
        f.commit("main", {{"site/index.kelo", "# Beach Report\n\nCalm seas.\n"}});
    };
    // Names the sha of the commit made by openFeature, the first id of the fixture. An approval
    // for any other head does not count.
    const auto approval = [](DeliveryFixture& f) { f.addReview(13, "u-tobin", "approved", "mem-sha-101"); };
    struct Case {
        const char* name;
        std::vector<Prepare> prepare;
        std::string head;
        std::int64_t number;
        KeloError error;
    };
    // The order is: the pull request exists, the branches match, it is open, its checks have
    // passed, a review approves, and last the trees merge. Most cases break more than one of
    // these, and the error shows which comes first. With a conflict and queued checks, for
    // example, the answer is "checks_pending".
    const Case cases[] = {
        {"no such pull request", {}, "feature", 99, KeloError::rejected(404, "not_found")},
        {"another head", {}, "other", 13, KeloError::rejected(409, "pr_branch_mismatch")},
        {"merged and mismatched", {markMerged}, "other", 13, KeloError::rejected(409, "pr_branch_mismatch")},
        {"merged with failing checks", {markMerged, checksEnd("failure")}, "feature", 13,
         KeloError::rejected(409, "not_open")},
        {"checks queued", {approval}, "feature", 13, KeloError::rejected(409, "checks_pending")},
        {"failing checks before the review", {checksEnd("failure")}, "feature", 13,
         KeloError::rejected(409, "checks_failed")},
        {"passed without a review", {checksEnd("success")}, "feature", 13, KeloError::rejected(409, "review_required")},
        {"an approval of an older head",
         {checksEnd("success"), [](DeliveryFixture& f) { f.addReview(13, "u-tobin", "approved", "mem-root-a-3"); }},
         "feature", 13, KeloError::rejected(409, "review_required")},
        {"another reviewer asks for changes",
         {checksEnd("success"), approval,
          [](DeliveryFixture& f) { f.addReview(13, "u-ilse", "changes_requested", "mem-sha-101"); }},
         "feature", 13, KeloError::rejected(409, "review_required")},
        {"a gate wins over a conflict", {conflict}, "feature", 13, KeloError::rejected(409, "checks_pending")},
        {"both sides changed the file", {conflict, checksEnd("skipped"), approval}, "feature", 13,
         KeloError::rejected(409, "merge_conflict")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryFixture fixture;
        fixture.openFeature();
        for (const Prepare& step : c.prepare) step(fixture);
        // Taken after the preparing steps, so that whatever differs afterwards comes from the
        // merge call. A refused merge must leave the trees, pull requests, commit logs and events
        // untouched.
        const MemorySeed before = fixture.seed();
        const auto logs = fixture.backend.state()->withRuntime([](const MemoryState::Runtime& r) { return r.commitLog; });
        const std::size_t events = fixture.changes().size();
        EXPECT_EQ(keloErrorOf([&] { fixture.delivery->merge("a-3", "main", c.head, c.number); }), c.error);
        EXPECT_EQ(fixture.seed().appCode, before.appCode);
        EXPECT_EQ(fixture.seed().appPRs, before.appPRs);
        EXPECT_EQ(fixture.backend.state()->withRuntime([](const MemoryState::Runtime& r) { return r.commitLog; }), logs);
        EXPECT_EQ(fixture.changes().size(), events);
    }
}

TEST(MemoryDeliveryServiceTest, AnApprovedGreenPullRequestFastForwardsAndDeploys) {
    DeliveryFixture fixture;
    fixture.openFeature();
    fixture.backend.simulateChecks("a-3", 13, "unit", "done", "success");
    fixture.addReview(13, "u-tobin", "changes_requested", "mem-sha-101");
    fixture.addReview(13, "u-tobin", "approved", "mem-sha-101"); // the newest verdict counts
    const std::size_t eventsBefore = fixture.changes().size();

    // "main" has no commits of its own, so it moves to the head's sha and no merge commit is made.
    EXPECT_EQ(fixture.delivery->merge("a-3", "main", "feature", 13), (MergeOutcome{"mem-sha-101", true, false}));
    EXPECT_EQ(fixture.pr(13).state, "merged");
    EXPECT_EQ(fixture.seed().appCode.at("a-3").at("site/index.kelo"), "# Beach Report\n\nSurf warning today.\n");
    EXPECT_EQ(shasOf(fixture.delivery->commits("a-3", "main", 1)),
              (std::vector<std::string>{"mem-sha-101", "mem-root-a-3"}));
    EXPECT_TRUE(fixture.delivery->diff("a-3", "main", "feature").files.empty());

    const auto changes = fixture.changes();
    // One merge gives two events, first the merged pull request and then the deployment. The
    // deployment's id is 103, after the commit's 101 and the check's 102; finishing the check and
    // adding reviews drew no number.
    ASSERT_EQ(changes.size(), eventsBefore + 2);
    EXPECT_EQ(changes[eventsBefore].kind, "pr.merged");
    EXPECT_EQ(changes[eventsBefore].id, "a-3:13");
    EXPECT_EQ(changes[eventsBefore + 1].kind, "deploy.created");
    EXPECT_EQ(changes[eventsBefore + 1].id, "deploy-103");
    const JSONValue* status = changes[eventsBefore + 1].hint.member("status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(*status, JSONValue("queued"));
    const KeloApp app = fixture.backend.memoryApps()->get("a-3");
    ASSERT_FALSE(app.deployments.empty());
    // The short sha is the first eight characters, so "mem-sha-101" gives "mem-sha-". The creation
    // time comes from the clock and is therefore compared with itself.
    EXPECT_EQ(app.deployments.front(),
              (AppDeployment{"deploy-103", std::nullopt, "mem-sha-", "queued", "mem-sha-101", std::nullopt,
                             app.deployments.front().createdAt, std::nullopt}));

    // Merged: the pull request is closed to merges; a direct merge finds nothing left to do.
    EXPECT_EQ(keloErrorOf([&] { fixture.delivery->merge("a-3", "main", "feature", 13); }),
              KeloError::rejected(409, "not_open"));
    // The answer carries the current head of "main" and the mark for already merged. It adds no
    // event and no second deployment, as the count below shows.
    EXPECT_EQ(fixture.delivery->merge("a-3", "main", "feature", std::nullopt),
              (MergeOutcome{"mem-sha-101", false, true}));
    EXPECT_EQ(fixture.changes().size(), eventsBefore + 2);
}

TEST(MemoryDeliveryServiceTest, ADirectMergeAfterTheBaseMovedLogsAMergeCommit) {
    MemorySeed seed = MemorySeed::demo();
    // Turns off the deployment after a merge, so that the test can expect no events and no
    // deployments at all.
    seed.deployOnMerge = false;
    DeliveryFixture fixture(seed);
    fixture.commit("feature", {{"README.md", "# beach-report\n\nBig swell\n"}});
    // With a commit on each side, 101 on "feature" and 102 on "main", the base is no longer at the
    // fork point. A merge commit is needed and takes 103.
    fixture.commit("main", {{"src/main.rs", "fn main() {}\n"}});

    // No rule, check or review gates a merge without a pull request.
    const MergeOutcome outcome = fixture.delivery->merge("a-3", "main", "feature", std::nullopt);
    EXPECT_EQ(outcome, (MergeOutcome{"mem-sha-103", false, false}));
    const CodeCommitPage log = fixture.delivery->commits("a-3", "main", 1);
    // The log of "main" gains the merge commit alone; the head's own commit 101 does not appear in
    // it.
    EXPECT_EQ(shasOf(log), (std::vector<std::string>{"mem-sha-103", "mem-sha-102", "mem-root-a-3"}));
    EXPECT_EQ(log.commits.front().subject, "Merge feature into main");
    const auto main = fixture.seed().appCode.at("a-3");
    EXPECT_EQ(main.at("README.md"), "# beach-report\n\nBig swell\n");
    EXPECT_EQ(main.at("src/main.rs"), "fn main() {}\n");
    EXPECT_TRUE(fixture.changes().empty());
    EXPECT_TRUE(fixture.backend.memoryApps()->get("a-3").deployments.empty());

    // The head starts again from the merged tree.
    EXPECT_TRUE(fixture.delivery->diff("a-3", "main", "feature").files.empty());
    // This file was committed on "main" and not on "feature", so finding it there shows that the
    // head was moved to the merged tree.
    EXPECT_EQ(fixture.backend.memoryApps()->codeBlob("a-3", "feature", "src/main.rs").text, "fn main() {}\n");
    // A head that was never made reads as main: nothing to merge.
    EXPECT_EQ(fixture.delivery->merge("a-3", "main", "never-made", std::nullopt),
              (MergeOutcome{"mem-sha-103", false, true}));
}

TEST(MemoryDeliveryServiceTest, MergingMainIntoABranchLeavesMainsTreeAlone) {
    DeliveryFixture fixture;
    fixture.backend.memoryApps()->createBranch("a-3", "develop", std::nullopt);
    fixture.commit("develop", {{"notes.md", "develop\n"}});
    // Both branches now have a commit after the cut, so the result below does not come from an
    // unchanged base.
    const std::string mainHead = fixture.commit("main", {{"README.md", "# beach-report\n"}});
    const auto mainBefore = fixture.seed().appCode.at("a-3");

    // "main" has no fork point of its own yet: the base's tree stands in for it, so the
    // base takes main's tree and log whole.
    EXPECT_EQ(fixture.delivery->merge("a-3", "develop", "main", std::nullopt), (MergeOutcome{mainHead, true, false}));
    // The file committed to "develop" above is not in main's tree, so it is gone from "develop"
    // after this merge.
    EXPECT_EQ(fixture.backend.memoryApps()->codeTree("a-3", "develop", "").entries,
              fixture.backend.memoryApps()->codeTree("a-3", "main", "").entries);
    EXPECT_EQ(fixture.seed().appCode.at("a-3"), mainBefore);
    const auto runtime = fixture.backend.state()->withRuntime([](const MemoryState::Runtime& r) { return r; });
    // "main" must not get a second tree in the runtime state, or later commits and reads could use
    // different copies. Just its fork point is recorded there, equal to its tree at the merge.
    EXPECT_FALSE(runtime.branchCode.at("a-3").contains("main"));
    EXPECT_EQ(runtime.branchBase.at("a-3").at("main"), mainBefore);

    // From then on main's commits still land in its own tree and merge against that point.
    fixture.commit("main", {{"src/main.rs", "fn main() {}\n"}});
    // The merge above replaced the tree of "develop", so the file is committed again. Now both
    // sides have moved since the recorded point, which makes the next merge a real one.
    fixture.commit("develop", {{"notes.md", "develop\n"}});
    // Measured from the recorded fork point, "main" has changed one file since, src/main.rs.
    EXPECT_EQ(fixture.delivery->diff("a-3", "develop", "main").files.size(), 1U);
    const MergeOutcome second = fixture.delivery->merge("a-3", "develop", "main", std::nullopt);
    EXPECT_FALSE(second.fastForward);
    EXPECT_EQ(fixture.backend.memoryApps()->codeBlob("a-3", "develop", "notes.md").text, "develop\n");
    EXPECT_EQ(fixture.backend.memoryApps()->codeBlob("a-3", "develop", "src/main.rs").text, "fn main() {}\n");
    // The merge writes to "develop", so the file that exists just there must not turn up in main's
    // tree.
    EXPECT_EQ(fixture.seed().appCode.at("a-3").count("notes.md"), 0U);
}

} // namespace
} // namespace KeloAPIKit
