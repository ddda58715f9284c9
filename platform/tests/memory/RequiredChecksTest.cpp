/*
 * Feeds requiredChecksStatus a table of required check names and runs and compares the single
 * status it gives back. The rows list their runs newest first, and for a repeated name the first
 * one listed decides. Only required names matter, so a failed lint run changes nothing when unit
 * alone is required.
 */
#include "platform/memory/RequiredChecks.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace RequiredChecksTests {

// Leaving out the conclusion models a run that has none, which reads as pending while it is
// running or queued but makes a done run count as a failure.
PRCheckRun run(std::string name, std::string status, std::optional<std::string> conclusion = std::nullopt) {
    PRCheckRun check;
    check.name = std::move(name);
    check.status = std::move(status);
    check.conclusion = std::move(conclusion);
    return check;
}

struct Case {
    std::string what;
    std::vector<std::string> required;
    std::vector<PRCheckRun> runs; // newest first
    // Empty when nothing is required, even if a run failed.
    std::optional<std::string> status;
};

TEST(RequiredChecksTest, TheNewestRunOfEachRequiredCheckDecides) {
    // With unit failed and e2e never run, the answer is failure rather than pending.
    const std::vector<Case> cases{
        {"nothing required", {}, {run("unit", "done", "failure")}, std::nullopt},
        {"passed", {"unit"}, {run("unit", "done", "success")}, "success"},
        {"skipped counts as passed", {"unit"}, {run("unit", "done", "skipped")}, "success"},
        {"no run yet", {"unit"}, {run("lint", "done", "success")}, "pending"},
        {"running", {"unit"}, {run("unit", "running")}, "pending"},
        {"queued", {"unit"}, {run("unit", "queued")}, "pending"},
        {"failed", {"unit"}, {run("unit", "done", "failure")}, "failure"},
        {"done without a conclusion fails", {"unit"}, {run("unit", "done")}, "failure"},
        {"cancelled", {"unit"}, {run("unit", "done", "cancelled")}, "failure"},
        {"newest wins over an older failure", {"unit"},
         {run("unit", "done", "success"), run("unit", "done", "failure")}, "success"},
        {"a failure outweighs a pending check", {"unit", "e2e"}, {run("unit", "done", "failure")}, "failure"},
        {"checks not required do not count", {"unit"},
         {run("lint", "done", "failure"), run("unit", "done", "success")}, "success"},
        {"names compare exactly", {"unit"}, {run("Unit", "done", "success")}, "pending"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(requiredChecksStatus(c.required, c.runs), c.status);
    }
}

} // namespace RequiredChecksTests
} // namespace KeloAPIKit
