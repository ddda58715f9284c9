/*
 * Covers the records around a pull request's checks and reviews: runs, reviews, verdicts, branch
 * rules and the envelopes that carry them. Records decode from an empty object to their defaults,
 * but a value of the wrong type still fails and names its path. State and conclusion texts are
 * matched exactly, so a different letter case counts as an unknown value. Encoding is compared as
 * text to hold the key order in place.
 */
#include "platform/code/BranchRule.hpp"
#include "platform/code/PRCheckRun.hpp"
#include "platform/code/PRChecks.hpp"
#include "platform/code/PRReview.hpp"
#include "platform/code/PRReviewVerdict.hpp"
#include "platform/testing/WireTesting.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace PRCheckRunTests {

using KeloAPIKitTest::decodingFailure;
using KeloAPIKitTest::jqKeys;
using nlohmann::json;
using Phase = PRCheckRun::Phase;

TEST(PRCheckRunTest, PhaseComesFromStatusAndThenConclusion) {
    struct Case {
        const char* status;
        std::optional<std::string> conclusion;
        Phase phase;
    };
    // The status is looked at first, and the conclusion matters just for "done". There, success,
    // skipped and cancelled have phases of their own and the other rows, a missing conclusion
    // included, count as failed. "running" ignores its conclusion, and an unrecognised status such
    // as "Done" or an empty one is treated as queued, so "Done" with "success" does not pass.
    const Case cases[] = {
        {"done", std::nullopt, Phase::failed},   {"done", "success", Phase::passed},
        {"done", "skipped", Phase::skipped},     {"done", "cancelled", Phase::cancelled},
        {"done", "Success", Phase::failed},      {"done", "timed_out", Phase::failed},
        {"Done", "success", Phase::queued},      {"DONE", std::nullopt, Phase::queued},
        {"running", "success", Phase::running},  {"running", std::nullopt, Phase::running},
        {"queued", std::nullopt, Phase::queued}, {"", std::nullopt, Phase::queued},
    };
    for (const Case& c : cases) {
        // Prints a placeholder for a missing conclusion, so that rows with the same status can be
        // told apart in the output.
        SCOPED_TRACE(std::string(c.status) + " / " + c.conclusion.value_or("(none)"));
        PRCheckRun run;
        run.status = c.status;
        run.conclusion = c.conclusion;
        EXPECT_EQ(run.phase(), c.phase);
    }
}

TEST(PRCheckRunTest, RecordsDecodeLenientlyAndEncodeInWireOrder) {
    const auto emptyRun = KeloWire::decode<PRCheckRun>(json::object());
    EXPECT_EQ(emptyRun, PRCheckRun{});
    EXPECT_EQ(emptyRun.phase(), Phase::queued);
    // The five plain text fields are written even when empty, while the six optional ones are left
    // out.
    EXPECT_EQ(KeloWire::encode(emptyRun).dump(),
              R"({"id":"","name":"","status":"","head_sha":"","created_at":""})");

    // nlohmann::json keeps object keys sorted, so the order of this literal is lost on
    // construction. The order checked below therefore comes from the encoder alone.
    const json fullRun = {{"id", "c1"},           {"pr_number", 4},         {"head_sha", "h"},
                          {"name", "build"},      {"status", "done"},       {"conclusion", "success"},
                          {"build_job_id", "j1"}, {"log_url", "https://l"}, {"started_at", "s"},
                          {"completed_at", "c"},  {"created_at", "t"}};
    const auto run = KeloWire::decode<PRCheckRun>(fullRun);
    EXPECT_EQ(run.prNumber, 4);
    EXPECT_EQ(run.buildJobId, "j1");
    EXPECT_EQ(jqKeys(KeloWire::encode(run)), R"(["id","name","status","conclusion","pr_number","head_sha",)"
                                               R"("build_job_id","log_url","started_at","completed_at","created_at"])");

    // Fields are filled in declaration order, with the number second. On the wire, state and body
    // come ahead of pr_number.
    const PRReview review{"r1", 4, "u1", "approved", "h", "looks good", "t"};
    EXPECT_EQ(jqKeys(KeloWire::encode(review)),
              R"(["id","state","body","pr_number","reviewer_id","head_sha","created_at"])");
    EXPECT_EQ(KeloAPIKitTest::roundTrip(review), review);
    PRReview bodiless = review;
    bodiless.body.reset();
    EXPECT_FALSE(KeloWire::encode(bodiless).contains("body"));

    // The base branch comes first in the struct, whereas the wire form starts with stored.
    const BranchRule rule{"main", {"build"}, true, false, {"admin"}, true};
    EXPECT_EQ(jqKeys(KeloWire::encode(rule)),
              R"(["stored","base_branch","required_checks","require_review","auto_merge_on_green","merge_roles"])");
    // An empty rule asks for nothing: no checks, no review, no automatic merge and no roles.
    EXPECT_EQ(KeloWire::decode<BranchRule>(json::object()), (BranchRule{"", {}, false, false, {}, false}));
    EXPECT_EQ(KeloAPIKitTest::roundTrip(rule), rule);

    EXPECT_EQ(KeloWire::decode<PRChecks>(json::object()), (PRChecks{{}, std::nullopt}));
    EXPECT_EQ(jqKeys(KeloWire::encode(PRChecks{{run}, "success"})), R"(["checks","ci_status"])");

    // Leniency ends at the type: a number sent as text is refused. In a nested record the path
    // leads through the list, so the first check is named checks.[0].
    EXPECT_EQ(decodingFailure<PRCheckRun>({{"pr_number", "4"}}), "pr_number is not Int");
    EXPECT_EQ(decodingFailure<PRChecks>({{"checks", {{{"conclusion", false}}}}}), "checks.[0].conclusion is not String");
}

TEST(PRCheckRunTest, ReviewStateIsTextAndVerdictsAreStrict) {
    // A review's state stays plain text, so a value such as "dismissed" is kept as it came and is
    // simply not approved. A verdict is an enumeration and refuses what it does not know.
    EXPECT_TRUE(KeloWire::decode<PRReview>({{"state", "approved"}}).isApproved());
    EXPECT_FALSE(KeloWire::decode<PRReview>({{"state", "APPROVED"}}).isApproved());
    EXPECT_EQ(KeloWire::decode<PRReview>({{"state", "dismissed"}}).state, "dismissed");

    EXPECT_EQ(KeloWire::encode(PRReviewVerdict::changesRequested), "changes_requested");
    EXPECT_EQ(KeloWire::decode<PRReviewVerdict>(json("approved")), PRReviewVerdict::approved);
    // The enumerator's own spelling is not the wire spelling, which is changes_requested.
    EXPECT_EQ(decodingFailure<PRReviewVerdict>("changesRequested"),
              "Cannot initialize PRReviewVerdict from invalid String value changesRequested");
    // The message starts with a space because the value stands at the top level and its path is
    // empty.
    EXPECT_EQ(decodingFailure<PRReviewVerdict>(1), " is not String");
    EXPECT_EQ(reviewVerdict("Approved"), std::nullopt);
}

TEST(PRCheckRunTest, ReviewEnvelopesRequireTheirKeyAndTheRuleEnvelopeDoesNot) {
    // Missing and null are both refused here but with different messages. The reviews inside may
    // still be empty objects, which decode to a default PRReview.
    EXPECT_EQ(decodingFailure<PRReviewsEnvelope>(json::object()), "missing reviews");
    EXPECT_EQ(decodingFailure<PRReviewsEnvelope>({{"reviews", nullptr}}), "reviews is null, expected Array");
    EXPECT_TRUE(KeloWire::decode<PRReviewsEnvelope>({{"reviews", json::array()}}).reviews.empty());
    EXPECT_EQ(KeloWire::decode<PRReviewsEnvelope>({{"reviews", {json::object()}}}).reviews, std::vector{PRReview{}});
    EXPECT_EQ(decodingFailure<PRReviewEnvelope>(json::object()), "missing review");
    EXPECT_EQ(KeloWire::decode<PRReviewEnvelope>({{"review", {{"id", "r"}}}}).review.id, "r");

    // An absent rule and a null one both come out as no rule, so callers need to test one
    // condition and not two.
    EXPECT_EQ(KeloWire::decode<BranchRulesEnvelope>(json::object()).effective, std::nullopt);
    EXPECT_EQ(KeloWire::decode<BranchRulesEnvelope>({{"effective", nullptr}}).effective, std::nullopt);
    EXPECT_EQ(KeloWire::decode<BranchRulesEnvelope>({{"effective", {{"base_branch", "main"}}}}).effective->baseBranch,
              "main");
}

TEST(PRCheckRunTest, ReviewsAndRunsAreHashedKeys) {
    const PRReview review{"r1", 7, "u1", "approved", "abc", "Looks good", "t"};
    PRReview withoutBody = review;
    withoutBody.body.reset();
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(review, withoutBody));

    PRCheckRun run;
    run.id = "c1";
    run.prNumber = 7;
    run.name = "build";
    run.status = "done";
    run.conclusion = "success";
    // Both keys describe the same run id and differ in the conclusion, which has to be enough to
    // make them different keys.
    PRCheckRun failed = run;
    failed.conclusion = "failure";
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(run, failed));
}

} // namespace PRCheckRunTests
} // namespace KeloAPIKit
