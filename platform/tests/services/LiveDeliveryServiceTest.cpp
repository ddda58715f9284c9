/*
 * Pins the requests LiveDeliveryService sends for commits, diffs, pull requests, merges, reviews,
 * checks and branch rules, and the errors it makes of refusals. A table given to expectRoutes
 * covers the successful calls, one request per row. The remaining tests script the answers
 * themselves and look at the KeloError thrown. They show that committing, opening a pull request
 * and merging read the conflict flags of a 409, that submitting a review doesn't, and that headSha
 * raises an error of its own when the log names no commit.
 */
#include "platform/services/LiveDeliveryService.hpp"
#include "platform/code/DeliveryRefusal.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/RouteTable.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace LiveDeliveryServiceTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;

LiveDeliveryService delivery(PlatformFixture& platform) {
    return LiveDeliveryService(platform.client);
}

// Stands for a left-out string argument. The merge number is not a string, so the calls to merge
// pass std::nullopt itself.
const std::optional<std::string> none = std::nullopt;

// Puts the rule's six fields in one line, so that a row can check a whole rule with a single
// comparison. Required checks appear as a count, not by name, so a wrong check name would pass
// unnoticed here.
std::string ruleText(const BranchRule& rule) {
    std::string text = rule.baseBranch + " checks:" + std::to_string(rule.requiredChecks.size()) +
                       " review:" + (rule.requireReview ? "yes" : "no") +
                       " auto:" + (rule.autoMergeOnGreen ? "yes" : "no") + " roles:";
    // Each role is followed by a comma, the last one too, which is why the expected texts read
    // "roles:admin,editor, stored:no".
    for (const std::string& role : rule.mergeRoles)
        text += role + ",";
    return text + " stored:" + (rule.stored ? "yes" : "no");
}

// The answer says ref "main" whatever was asked, so rows that request "dev" and expect "main"
// prove that the ref is read from the answer. Its one commit also supplies the sha that headSha
// returns.
const char* pageAnswer =
    R"({"ref":"main","page":1,"commits":[{"sha":"abc123456789","subject":"Mix"}],"has_more":false})";
const char* commitAnswer = R"({"sha":"c1","branch":"main"})";
const char* openedAnswer = R"({"number":7,"base_sha":"b","head_sha":"h","files_changed":2})";
const char* mergeAnswer = R"({"sha":"m1","fast_forward":true})";

// Watch which values are left out. Pages 0 and 1 send no page key, while page 3 does. Empty
// deletes and an empty base sha drop out of a commit, but an empty files list is sent. An empty
// head filters nothing when reviews are listed, so it is dropped there, yet it is sent as "" when
// a review is submitted.
TEST(LiveDeliveryServiceTest, SendsEachCallAsItsOneRoute) {
    // The last rows cover branch rules. When "effective" is missing or null, the result is a
    // default rule under the branch that was asked for, with roles admin and editor and stored
    // false. A rule that does come back is taken as it is, so asking for "main" can return one
    // whose base branch is "release".
    KeloAPIKitTest::expectRoutes({
        {"first page of the default branch",
         [](auto& p) { return delivery(p).commits("a1", none, 1, {}).commits.at(0).sha; },
         "GET",
         "/api/apps/a1/code/commits",
         {},
         std::nullopt,
         pageAnswer,
         "abc123456789"},
        {"a page below 1 is not sent",
         [](auto& p) { return delivery(p).commits("a1", "", 0, {}).ref; },
         "GET",
         "/api/apps/a1/code/commits",
         {},
         std::nullopt,
         pageAnswer,
         "main"},
        {"ref before page",
         [](auto& p) { return delivery(p).commits("a/b", "dev", 3, {}).ref; },
         "GET",
         "/api/apps/a%2Fb/code/commits",
         {{"ref", "dev"}, {"page", "3"}},
         std::nullopt,
         pageAnswer,
         "main"},
        {"commits shorthand",
         [](auto& p) { return delivery(p).commits("a1", "dev").ref; },
         "GET",
         "/api/apps/a1/code/commits",
         {{"ref", "dev"}},
         std::nullopt,
         pageAnswer,
         "main"},
        {"head sha",
         [](auto& p) { return delivery(p).headSha("a1", "dev"); },
         "GET",
         "/api/apps/a1/code/commits",
         {{"ref", "dev"}},
         std::nullopt,
         pageAnswer,
         "abc123456789"},
        {"diff against the default branch",
         [](auto& p) {
             // No base is sent here, so the "main" in the expected text can come just from the
             // answer. Keeping the diff in a variable reads both ends from one request.
             const CodeDiff diff = delivery(p).diff("a1", none, "feat", {});
             return diff.base + ".." + diff.head;
         },
         "GET",
         "/api/apps/a1/code/diff",
         {{"head", "feat"}},
         std::nullopt,
         R"({"base":"main","head":"feat"})",
         "main..feat"},
        {"diff base before head",
         [](auto& p) { return delivery(p).diff("a1", "main", "feat", {}).head; },
         "GET",
         "/api/apps/a1/code/diff",
         {{"base", "main"}, {"head", "feat"}},
         std::nullopt,
         R"({"head":"feat"})",
         "feat"},
        {"commit without deletes or base",
         [](auto& p) { return delivery(p).commitChanges("a1", "main", "m", {}, {}, "", {}).sha; },
         "POST",
         "/api/apps/a1/code/commit",
         {},
         R"({"branch":"main","message":"m","files":[]})",
         commitAnswer,
         "c1"},
        {"commit with a delete and a base",
         [](auto& p) {
             // With a deleted path and a base sha given, the body gains "deletes" and
             // "expected_base_sha" after the files; the row above shows that both keys disappear
             // when the arguments are empty.
             return delivery(p)
                 .commitChanges("a1", "main", "m", {{"a.txt", "A"}}, {"old.txt"}, "base1", {})
                 .branch;
         },
         "POST",
         "/api/apps/a1/code/commit",
         {},
         R"({"branch":"main","message":"m","files":[{"path":"a.txt","content":"A"}],"deletes":["old.txt"],"expected_base_sha":"base1"})",
         commitAnswer,
         "main"},
        {"title of blanks is left out",
         [](auto& p) {
             // The blanks trim down to nothing, and an empty title is then left out of the body
             // instead of being sent as "".
             return std::to_string(delivery(p).openPullRequest("a1", "main", "feat", " \t\n ", {}).number);
         },
         "POST",
         "/api/apps/a1/code/pr",
         {},
         R"({"base":"main","head":"feat"})",
         openedAnswer,
         "7"},
        {"title trimmed, Unicode spaces too",
         [](auto& p) {
             // The title starts with a no-break space, which is two bytes in UTF-8, so trimming
             // ASCII whitespace alone would leave it in place. The spaces between the words must
             // survive.
             return delivery(p).openPullRequest("a1", "main", "feat", "\u00a0 Fix the bus \n", {}).headSha;
         },
         "POST",
         "/api/apps/a1/code/pr",
         {},
         R"({"base":"main","head":"feat","title":"Fix the bus"})",
         openedAnswer,
         "h"},
        {"merge without a number",
         [](auto& p) { return delivery(p).merge("a1", "main", "feat", std::nullopt, {}).sha; },
         "POST",
         "/api/apps/a1/code/merge",
         {},
         R"({"base":"main","head":"feat"})",
         mergeAnswer,
         "m1"},
        {"merge number as a JSON number",
         [](auto& p) { return delivery(p).merge("a1", "main", "feat", 7, {}).fastForward ? "ff" : "no"; },
         "POST",
         "/api/apps/a1/code/merge",
         {},
         R"({"base":"main","head":"feat","pr_number":7})",
         mergeAnswer,
         "ff"},
        {"reviews of every head",
         [](auto& p) { return delivery(p).reviews("a1", 12, "", {}).at(0).id; },
         "GET",
         "/api/apps/a1/prs/12/reviews",
         {},
         std::nullopt,
         R"({"reviews":[{"id":"r1","state":"approved"}]})",
         "r1"},
        {"reviews of one head",
         [](auto& p) { return std::to_string(delivery(p).reviews("a1", 12, "h1", {}).size()); },
         "GET",
         "/api/apps/a1/prs/12/reviews",
         {{"head_sha", "h1"}},
         std::nullopt,
         R"({"reviews":[]})",
         "0"},
        {"changes requested, empty head, no body",
         [](auto& p) {
             // The verdict goes out in snake case, as "changes_requested". The empty head is sent
             // all the same, while the absent body gets no key. The answer wraps the review in a
             // "review" object, which has to be opened before its fields are read.
             return delivery(p).submitReview("a1", 12, PRReviewVerdict::changesRequested, "", none, {}).state;
         },
         "POST",
         "/api/apps/a1/prs/12/reviews",
         {},
         R"({"state":"changes_requested","head_sha":""})",
         R"({"review":{"id":"r2","state":"changes_requested"}})",
         "changes_requested"},
        {"approval with a trimmed body",
         [](auto& p) {
             return delivery(p).submitReview("a1", 12, PRReviewVerdict::approved, "h1", " ok \n", {}).id;
         },
         "POST",
         "/api/apps/a1/prs/12/reviews",
         {},
         R"({"state":"approved","head_sha":"h1","body":"ok"})",
         R"({"review":{"id":"r3","state":"approved"}})",
         "r3"},
        {"checks",
         [](auto& p) { return delivery(p).checks("a1", 12, none, {}).ciStatus.value_or("none"); },
         "GET",
         "/api/apps/a1/prs/12/checks",
         {},
         std::nullopt,
         R"({"checks":[],"ci_status":"pending"})",
         "pending"},
        {"checks of one head",
         [](auto& p) { return delivery(p).checks("a1", 12, "h1", {}).ciStatus.value_or("none"); },
         "GET",
         "/api/apps/a1/prs/12/checks",
         {{"head_sha", "h1"}},
         std::nullopt,
         "{}",
         "none"},
        {"unconfigured branch gets the default rule",
         [](auto& p) { return ruleText(delivery(p).branchRules("a1", "main", {})); },
         "GET",
         "/api/apps/a1/branch-rules",
         {{"branch", "main"}},
         std::nullopt,
         "{}",
         "main checks:0 review:no auto:no roles:admin,editor, stored:no"},
        {"null rule and empty branch",
         [](auto& p) { return ruleText(delivery(p).branchRules("a1", "", {})); },
         "GET",
         "/api/apps/a1/branch-rules",
         {{"branch", ""}},
         std::nullopt,
         R"({"effective":null})",
         " checks:0 review:no auto:no roles:admin,editor, stored:no"},
        {"stored rule as it comes",
         [](auto& p) { return ruleText(delivery(p).branchRules("a1", "main", {})); },
         "GET",
         "/api/apps/a1/branch-rules",
         {{"branch", "main"}},
         std::nullopt,
         R"({"effective":{"base_branch":"release","required_checks":["ci"],"require_review":true,"merge_roles":["admin"],"stored":true}})",
         "release checks:1 review:yes auto:no roles:admin, stored:yes"},
    });
}

// Runs three calls against nine answers, 27 combinations, to hold the three posts to one mapping.
// A caller can then treat a refusal alike, whichever step of a delivery it came from.
TEST(LiveDeliveryServiceTest, MapsConflictAnswersOfTheCheckedPosts) {
    using Call = std::function<void(LiveDeliveryService&)>;
    // Lambdas each have their own type, so std::function is what lets them share an array. Results
    // are discarded, since these answers are all meant to end in an error.
    const std::pair<const char*, Call> posts[] = {
        {"/api/apps/a1/code/commit", [](auto& s) { s.commitChanges("a1", "main", "m", {}, {}, "b", {}); }},
        {"/api/apps/a1/code/pr", [](auto& s) { s.openPullRequest("a1", "main", "feat", none, {}); }},
        {"/api/apps/a1/code/merge", [](auto& s) { s.merge("a1", "main", "feat", 3, {}); }},
    };
    struct Case {
        const char* name;
        FakeAnswer answer;
        KeloError expected;
    };
    // For a 409 the order is stale, then conflict, then the server's own code, then a bare http
    // error. A flag counts when it is the JSON value true: false, null and the string "yes" fall
    // through, so "yes" with the code "locked" gives "locked". Under any other status, such as 422
    // here, the flags are ignored and the code is used.
    const Case cases[] = {
        {"stale wins over conflict", FakeAnswer::json(409, R"({"conflict":true,"stale":true,"error":"x"})"),
         KeloError::rejected(409, "stale")},
        {"conflict alone", FakeAnswer::json(409, R"({"conflict":true})"),
         KeloError::rejected(409, "merge_conflict")},
        {"no flag set: the server's code", FakeAnswer::json(409, R"({"conflict":false,"error":"locked"})"),
         KeloError::rejected(409, "locked")},
        {"null stale, no code", FakeAnswer::json(409, R"({"stale":null})"), KeloError::http(409)},
        {"flag of the wrong type: the server's code",
         FakeAnswer::json(409, R"({"stale":"yes","error":"locked"})"), KeloError::rejected(409, "locked")},
        {"not JSON", FakeAnswer{409, {}, "busy"}, KeloError::http(409)},
        {"flags outside a 409 are not read", FakeAnswer::json(422, R"({"stale":true,"error":"bad_path"})"),
         KeloError::rejected(422, "bad_path")},
        {"empty success", FakeAnswer{200}, KeloError::decoding("")},
        {"success that is no object", FakeAnswer::json(200, "[]"),
         KeloError::decoding("expected a JSON object")},
    };
    for (const auto& [path, call] : posts) {
        for (const Case& c : cases) {
            // The path is made a std::string first because two C strings can't be joined with +.
            // Both parts are needed to tell which of the combinations failed.
            SCOPED_TRACE(std::string(path) + ": " + c.name);
            PlatformFixture platform;
            platform.server.answer("POST", path, c.answer);
            LiveDeliveryService service = delivery(platform);
            // C++17 doesn't let a lambda capture a structured binding by name, so call is captured
            // again through an initialiser, by reference to avoid copying the function.
            const auto error = keloErrorOf([&, &call = call] { call(service); });
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), c.expected.kind());
            EXPECT_EQ(error->status(), c.expected.status());
            // An empty body fails in the JSON reader, whose words are its own.
            if (!c.expected.text().empty() || c.expected.kind() != KeloErrorKind::decoding) {
                // Skipped just for the empty 200 answer, the one expectation that is a decoding
                // error without text. The http errors also have empty text, but they do get
                // compared.
                EXPECT_EQ(error->text(), c.expected.text());
            }
            EXPECT_EQ(platform.server.requests().size(), 1u);
        }
    }
}

// A review post leaves {"stale":true} as a plain http 409, where the same flag on a commit would
// become "stale". Both paths can be scripted on one fixture because the answers are set per method
// and path.
TEST(LiveDeliveryServiceTest, AStaleReviewIsNotMappedAndRefusalsReadBack) {
    PlatformFixture platform;
    platform.server.answer("POST", "/api/apps/a1/prs/4/reviews", FakeAnswer::json(409, R"({"stale":true})"));
    platform.server.answer("POST", "/api/apps/a1/code/merge", FakeAnswer::json(409, R"({"conflict":true})"));
    LiveDeliveryService service = delivery(platform);
    // An optional compares directly with a KeloError, and an empty one is unequal to it, so no
    // separate check for a value is needed.
    EXPECT_EQ(
        keloErrorOf([&] { return service.submitReview("a1", 4, PRReviewVerdict::approved, "h", none, {}); }),
        KeloError::http(409));
    const auto conflict = keloErrorOf([&] { return service.merge("a1", "main", "feat", std::nullopt, {}); });
    ASSERT_TRUE(conflict.has_value());
    // Wrapping the error in an exception_ptr hands it over in the form a catch block gets from
    // std::current_exception. That ties the "merge_conflict" text set by the service to what
    // deliveryRefusal recognises; renaming it on one side alone fails here.
    EXPECT_EQ(deliveryRefusal(std::make_exception_ptr(*conflict)), DeliveryRefusal::mergeConflict);
}

// Both answers are successful 200s, one with no commits and one whose first commit has an empty
// sha. The 404 therefore comes from headSha and not from the server, so callers get an error in
// place of an empty sha.
TEST(LiveDeliveryServiceTest, HeadShaRefusesAnEmptyLog) {
    const char* answers[] = {R"({"commits":[]})", R"({"commits":[{"sha":""}]})"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        PlatformFixture platform;
        platform.server.answer("GET", "/api/apps/a1/code/commits", FakeAnswer::json(200, answer));
        LiveDeliveryService service = delivery(platform);
        EXPECT_EQ(keloErrorOf([&] { return service.headSha("a1", "main"); }),
                  KeloError::rejected(404, "ref_not_found"));
    }
}

} // namespace LiveDeliveryServiceTests
} // namespace KeloAPIKit
