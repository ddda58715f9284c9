/*
 * Drives simulated check runs and deployments through a MemoryState and looks at both results: the
 * changed records in the runtime and the change events stored beside them. The tests place records
 * with withRuntime, call simulateChecks or simulateDeployment, and read copies back through the
 * fixture's helpers. A fixed clock and the UTC zone make the stamped times comparable as text. The
 * last test looks at branchRule, whose required checks decide the ci_status that check events
 * carry.
 */
#include "platform/memory/MemoryState.hpp"

#include "platform/testing/ScopedEnvironment.hpp"

#include <ctime>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace MemorySimulationTests {

// This is 20709 whole days after the epoch plus 28800 seconds, so 08:00 UTC on 13 September 2026.
// Times stamped by the state therefore read "Sep 13, 2026 08:00".
const std::chrono::system_clock::time_point fixedNow{std::chrono::seconds{1'789'286'400}};

// The change frames stored so far.
std::vector<EventsChange> changes(const MemoryState& state) {
    std::vector<EventsChange> found;
    // Frames of other kinds are skipped, as get_if gives null for them instead of throwing. The
    // stored order is kept, so the last element is the newest change.
    for (const EventsFrame& frame : state.storedEvents()) {
        if (const auto* change = std::get_if<EventsChange>(&frame.value)) found.push_back(*change);
    }
    return found;
}

// The "ci_status" member of the newest change's hint, which is always present (null when
// nothing is required); a missing member reads as "missing", no change at all as "no change".
JSONValue ciStatus(const MemoryState& state) {
    const auto all = changes(state);
    if (all.empty()) return "no change";
    const JSONValue* status = all.back().hint.member("ci_status");
    return status ? *status : JSONValue("missing");
}

class MemorySimulationTest : public ::testing::Test {
protected:
    // The fixture's members exist before SetUp runs, so TZ is already UTC when tzset makes the C
    // library read it again.
    void SetUp() override { tzset(); }
    void TearDown() override { tzset(); }

    // Gives a queued run without start, end or conclusion. Its creation time lies an hour before
    // the fixed clock, so a time stamped by the state cannot be mistaken for it.
    PRCheckRun check(std::string id, std::int64_t pr, std::string name, std::string headSha) {
        PRCheckRun run;
        run.id = std::move(id);
        run.prNumber = pr;
        run.name = std::move(name);
        run.headSha = std::move(headSha);
        run.status = "queued";
        run.createdAt = "Sep 13, 2026 07:00";
        return run;
    }

    std::vector<PRCheckRun> checks(const std::string& appId) {
        // The lambda returns by value, so callers get a snapshot that later simulations do not
        // change. A test that takes front() of it has to copy or compare within the same
        // statement, since the vector is gone afterwards.
        return state.withRuntime([&](const MemoryState::Runtime& runtime) { return runtime.prChecks.at(appId); });
    }
    std::vector<AppDeployment> deployments(const std::string& appId) {
        return state.withRuntime([&](const MemoryState::Runtime& runtime) { return runtime.deployments.at(appId); });
    }

    // Declared before state and so constructed first: the zone is in place when the state is
    // built.
    KeloAPIKitTest::ScopedEnvironment zone{{{"TZ", "UTC"}}};
    MemoryState state{MemorySeed::demo(), [] { return fixedNow; }};
};

TEST_F(MemorySimulationTest, ACheckThatStartsRunningIsStampedAndRepeatingItAnnouncesNothing) {
    state.withRuntime([&](MemoryState::Runtime& runtime) { runtime.prChecks["a-3"] = {check("cr-1", 12, "unit", "s1")}; });

    // The run goes from queued to running and is stamped with the clock's time. "unit" is a
    // required check that has not finished, hence "pending" in the hint.
    state.simulateChecks("a-3", 12, "unit", "running", std::nullopt);
    EXPECT_EQ(changes(state), (std::vector<EventsChange>{{1, "check.updated", "pr", "a-3:12", std::nullopt,
                                                          JSONValue::object({{"app_id", "a-3"},
                                                                             {"pr_number", 12},
                                                                             {"ci_status", "pending"}})}}));
    const PRCheckRun running = checks("a-3").front();
    EXPECT_EQ(running.startedAt, "Sep 13, 2026 08:00");
    EXPECT_EQ(running.completedAt, std::nullopt);

    // The status is the same as before, so no second event is stored.
    state.simulateChecks("a-3", 12, "unit", "running", std::nullopt);
    EXPECT_EQ(changes(state).size(), 1u);
}

TEST_F(MemorySimulationTest, AFinishedCheckIsJudgedOverTheRunsOfItsOwnHead) {
    // Both runs have the same number and name and differ in headSha, with the newer head first in
    // the list. The old failure must neither count against the new head nor be changed.
    PRCheckRun started = check("cr-1", 12, "unit", "new");
    started.startedAt = "Sep 13, 2026 07:30";
    PRCheckRun oldHead = check("cr-0", 12, "unit", "old");
    oldHead.status = "done";
    oldHead.conclusion = "failure";
    state.withRuntime([&](MemoryState::Runtime& runtime) { runtime.prChecks["a-3"] = {started, oldHead}; });

    state.simulateChecks("a-3", 12, "unit", "done", "success");
    EXPECT_EQ(ciStatus(state), JSONValue("success"));
    const PRCheckRun done = checks("a-3").front();
    // The start time was already set and is kept; finishing stamps the end.
    EXPECT_EQ(done.startedAt, "Sep 13, 2026 07:30");
    EXPECT_EQ(done.completedAt, "Sep 13, 2026 08:00");
    EXPECT_EQ(done.conclusion, "success");
    EXPECT_EQ(checks("a-3").back(), oldHead);
}

TEST_F(MemorySimulationTest, APullRequestTheSeedDoesNotKnowIsJudgedByTheRuleOfMain) {
    // "release" has no rule, so nothing is required for pull request 12 and its status becomes
    // null. Number 40 is not in the seed, so the rule of main applies and its running "unit" check
    // gives "pending". Without the new base, both would be judged alike and the test could not
    // tell the two paths apart.
    state.withSeed([](MemorySeed& seed) {
        seed.appPRs["a-3"].front().baseBranch = "release"; // pull request 12 now targets an unruled branch
    });
    state.withRuntime([&](MemoryState::Runtime& runtime) {
        runtime.prChecks["a-3"] = {check("cr-1", 12, "unit", "s1"), check("cr-2", 40, "unit", "s2")};
    });
    state.simulateChecks("a-3", 40, "unit", "running", std::nullopt);
    EXPECT_EQ(ciStatus(state), JSONValue("pending"));
    state.simulateChecks("a-3", 12, "unit", "running", std::nullopt);
    EXPECT_EQ(ciStatus(state), JSONValue());
}

TEST_F(MemorySimulationTest, UnknownAppsRunsAndNamesChangeNothing) {
    state.withRuntime([&](MemoryState::Runtime& runtime) { runtime.prChecks["a-3"] = {check("cr-1", 12, "unit", "s1")}; });
    // Each call misses on one point: an app without runs, an unknown number, an unknown check
    // name, and an app without deployments. None may throw, alter the one run or store an event.
    state.simulateChecks("a-1", 12, "unit", "done", "success");
    state.simulateChecks("a-3", 13, "unit", "done", "success");
    state.simulateChecks("a-3", 12, "lint", "done", "success");
    state.simulateDeployment("a-3", "deploy-1", "running", std::nullopt);
    EXPECT_EQ(checks("a-3").front(), check("cr-1", 12, "unit", "s1"));
    EXPECT_TRUE(state.storedEvents().empty());
}

TEST_F(MemorySimulationTest, DeploymentsAreStampedOnlyWhenTheyEndAndAnErrorAloneIsNoNews) {
    AppDeployment queued;
    queued.id = "deploy-7";
    queued.version = "v1";
    queued.status = "queued";
    queued.createdAt = "Sep 13, 2026 07:00";
    state.withRuntime([&](MemoryState::Runtime& runtime) { runtime.deployments["a-3"] = {queued}; });

    // An intermediate status is announced but leaves completedAt empty. "failed" is an end state,
    // so the call after this one stamps the time and stores the error.
    state.simulateDeployment("a-3", "deploy-7", "building", std::nullopt);
    EXPECT_EQ(changes(state), (std::vector<EventsChange>{{1, "deploy.updated", "deployment", "deploy-7", std::nullopt,
                                                          JSONValue::object({{"app_id", "a-3"},
                                                                             {"deployment_id", "deploy-7"},
                                                                             {"status", "building"}})}}));
    EXPECT_EQ(deployments("a-3").front().completedAt, std::nullopt);

    state.simulateDeployment("a-3", "deploy-7", "failed", "disk full");
    EXPECT_EQ(changes(state).size(), 2u);
    EXPECT_EQ(deployments("a-3").front().completedAt, "Sep 13, 2026 08:00");
    EXPECT_EQ(deployments("a-3").front().error, "disk full");

    // The status is "failed" again, so the number of changes stays at two, but the new error text
    // still replaces the old one.
    state.simulateDeployment("a-3", "deploy-7", "failed", "out of memory");
    EXPECT_EQ(changes(state).size(), 2u);
    EXPECT_EQ(deployments("a-3").front().error, "out of memory");
    EXPECT_EQ(deployments("a-3").front().version, "v1");
}

TEST_F(MemorySimulationTest, ABranchWithoutAStoredRuleGetsTheDefault) {
    // The stored flag tells a rule found in the seed from a default made up for the asked branch.
    const BranchRule stored = state.branchRule("a-3", "main");
    EXPECT_TRUE(stored.stored);
    EXPECT_EQ(stored.requiredChecks, (std::vector<std::string>{"unit"}));

    // The default carries the name of the asked branch and requires neither checks nor a review.
    // With no required checks, ci_status is null for such a branch, as with "release" above.
    const BranchRule fallback = state.branchRule("a-3", "dev");
    EXPECT_EQ(fallback.baseBranch, "dev");
    EXPECT_FALSE(fallback.stored);
    EXPECT_FALSE(fallback.requireReview);
    EXPECT_FALSE(fallback.autoMergeOnGreen);
    EXPECT_TRUE(fallback.requiredChecks.empty());
    EXPECT_EQ(fallback.mergeRoles, (std::vector<std::string>{"admin", "editor"}));
}

} // namespace MemorySimulationTests
} // namespace KeloAPIKit
