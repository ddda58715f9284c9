/*
 * Pins how LiveAppsService turns calls into HTTP requests and answers into values, with scripted
 * answers standing in for a real server. The first test feeds a table to expectRoutes, where a row
 * pairs a call with the method, path, query and JSON body it should send, the answer to give back
 * and the text the call should then yield. The other two tests script the answer by hand, make the
 * call and inspect the KeloError it throws. They build a new PlatformFixture per case and set the
 * answer before calling, so request counts and answers don't leak from one case to the next.
 */
#include "platform/services/LiveAppsService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/RouteTable.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace LiveAppsServiceTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;
using KeloAPIKitTest::RouteRow;

// Takes the fixture by reference so that the service talks through the caller's own client, and
// the requests land on the server that the caller scripted and inspects.
LiveAppsService apps(PlatformFixture& platform) {
    return LiveAppsService(platform.client);
}

// Typed as an optional string so that an argument left out reads differently from an empty one.
// Several rows pass both forms to show that they lead to the same request.
const std::optional<std::string> none = std::nullopt;

// Flattens a list to one string, because a table row compares text. The ids a1 and a2 give
// "a1,a2", so both the order and the number of apps are checked at once; an empty list gives "".
std::string joined(const std::vector<KeloApp>& list) {
    std::string text;
    // The parentheses are needed, since + binds tighter than ?:. The separator depends on the text
    // so far and not on the position, so an empty first id would leave no leading comma.
    for (const KeloApp& app : list)
        text += (text.empty() ? "" : ",") + app.id;
    return text;
}

// Shared by both list rows, which differ in the order they ask for. The ids come back in the order
// given here.
const char* appsAnswer = R"({"apps":[{"id":"a1","name":"Mixroom"},{"id":"a2","name":"Stems"}]})";
const char* treeAnswer = R"({"ref":"main","path":"src","entries":[]})";
const char* blobAnswer =
    R"({"path":"README.md","size":5,"text":"hello","language":"markdown","is_binary":false,"too_large":false})";
const char* intakeAnswer =
    R"({"name":"mixroom","title":"Mixroom","description":"d","color":"red","icon":"music"})";

// The rows fix which empty values are dropped and which are sent. An empty ref, branch source,
// icon, colour or style leaves its key out, just as nullopt does, while an empty tree path, commit
// branch or commit message still goes out as "". A palette of one space counts as a value and is
// sent untrimmed. Changing one of these rules changes what the server is asked to do, so change
// the row along with it.
TEST(LiveAppsServiceTest, SendsEachCallAsItsOneRoute) {
    // The fields are name, title, description, color and icon, in that order. With the name empty,
    // the expected body has no "name" key, yet the equally empty description is still sent as "".
    const AppIntake unnamed{"", "Mixroom", "", "blue-cyan", "apps"};
    // Here the name is filled in, so it leads the body, and the template passed beside the intake
    // is added as a last key.
    const AppIntake named{"mixroom", "Mixroom", "Stems in, prints out", "red", "music"};
    // A row's fields are title, call, method, path, query, body, answer and expected text. Bodies
    // are nullopt for the GET rows, while a PUT or POST with nothing to say still sends "{}".
    // Paths are written percent-encoded byte by byte: "a/b c" becomes a%2Fb%20c, so the slash
    // can't split the segment, and the lone byte 0xFF becomes %FF although it isn't valid UTF-8.
    // Query values are written unencoded. Some answers differ from the request on purpose: asking
    // for ref "dev" yields "main", which shows that the result is read from the answer.
    KeloAPIKitTest::expectRoutes({
        {"list by creation",
         [](auto& p) { return joined(apps(p).list(AppListOrder::created, {})); },
         "GET",
         "/api/apps",
         {{"order", "created"}},
         std::nullopt,
         appsAnswer,
         "a1,a2"},
        {"list shorthand orders by name",
         [](auto& p) { return joined(apps(p).list()); },
         "GET",
         "/api/apps",
         {{"order", "name"}},
         std::nullopt,
         appsAnswer,
         "a1,a2"},
        {"id with slash and space is one segment",
         [](auto& p) { return apps(p).get("a/b c", {}).name; },
         "GET",
         "/api/apps/a%2Fb%20c",
         {},
         std::nullopt,
         R"({"id":"a/b c","name":"Mixroom"})",
         "Mixroom"},
        {"empty id",
         [](auto& p) { return apps(p).get("", {}).name; },
         "GET",
         "/api/apps/",
         {},
         std::nullopt,
         R"({"id":"","name":"Mixroom"})",
         "Mixroom"},
        {"id beyond ASCII and not UTF-8",
         [](auto& p) { return apps(p).get("Mïx?\xff", {}).name; },
         "GET",
         "/api/apps/M%C3%AFx%3F%FF",
         {},
         std::nullopt,
         R"({"id":"x","name":"Mixroom"})",
         "Mixroom"},
        {"tree without ref and path",
         [](auto& p) { return apps(p).codeTree("a1", none, "", {}).ref; },
         "GET",
         "/api/apps/a1/code/tree",
         {{"path", ""}},
         std::nullopt,
         treeAnswer,
         "main"},
        {"tree with an empty ref",
         [](auto& p) { return apps(p).codeTree("a1", "", "src", {}).path; },
         "GET",
         "/api/apps/a1/code/tree",
         {{"path", "src"}},
         std::nullopt,
         treeAnswer,
         "src"},
        {"tree with ref before path",
         [](auto& p) { return apps(p).codeTree("a1", "dev", "src/a b", {}).ref; },
         "GET",
         "/api/apps/a1/code/tree",
         {{"ref", "dev"}, {"path", "src/a b"}},
         std::nullopt,
         treeAnswer,
         "main"},
        {"blob shorthand",
         [](auto& p) { return apps(p).codeBlob("a1", "README.md").text; },
         "GET",
         "/api/apps/a1/code/blob",
         {{"path", "README.md"}},
         std::nullopt,
         blobAnswer,
         "hello"},
        {"blob at a ref",
         [](auto& p) { return apps(p).codeBlob("a1", "v1", "README.md", {}).text; },
         "GET",
         "/api/apps/a1/code/blob",
         {{"ref", "v1"}, {"path", "README.md"}},
         std::nullopt,
         blobAnswer,
         "hello"},
        {"summary",
         [](auto& p) {
             // Holding the summary lets two fields be checked from a single request; calling
             // codeSummary once per field would send two.
             const CodeSummary summary = apps(p).codeSummary("a1", {});
             return summary.repoFullName + " " + summary.defaultBranch;
         },
         "GET",
         "/api/apps/a1/code/summary",
         {},
         std::nullopt,
         R"({"branches":["main"],"provisioned":true,"repo_full_name":"o/r","default_branch":"main"})",
         "o/r main"},
        {"pull requests without a state",
         [](auto& p) { return std::to_string(apps(p).pullRequests("a1").at(0).prNumber); },
         "GET",
         "/api/apps/a1/prs",
         {},
         std::nullopt,
         R"({"prs":[{"pr_number":3,"title":"Fix"}]})",
         "3"},
        {"pull requests of every state",
         [](auto& p) { return std::to_string(apps(p).pullRequests("a1", AppPRState::all, {}).size()); },
         "GET",
         "/api/apps/a1/prs",
         {{"state", "all"}},
         std::nullopt,
         R"({"prs":[]})",
         "0"},
        {"branch from the default",
         [](auto& p) { return apps(p).createBranch("a1", "feat", none, {}).name; },
         "POST",
         "/api/apps/a1/code/branch",
         {},
         R"({"name":"feat"})",
         R"({"branch":"feat","sha":"abc"})",
         "feat"},
        {"branch from empty",
         [](auto& p) { return apps(p).createBranch("a1", "feat", "", {}).name; },
         "POST",
         "/api/apps/a1/code/branch",
         {},
         R"({"name":"feat"})",
         R"({"branch":"feat"})",
         "feat"},
        {"branch from another",
         [](auto& p) { return apps(p).createBranch("a1", "feat", "dev", {}).sha; },
         "POST",
         "/api/apps/a1/code/branch",
         {},
         R"({"name":"feat","from":"dev"})",
         R"({"branch":"feat","sha":"abc"})",
         "abc"},
        {"commit without files",
         [](auto& p) { return apps(p).commit("a1", "", "", {}, {}).sha; },
         "POST",
         "/api/apps/a1/code/commit",
         {},
         R"({"branch":"","message":"","files":[]})",
         R"({"sha":"c0ffee","branch":""})",
         "c0ffee"},
        {"commit keeps the files' order",
         [](auto& p) {
             // The paths are deliberately out of alphabetical order, so sorting them on the way
             // out would break the expected body. The second file has empty content, which must
             // still be sent as "" and not be dropped.
             return apps(p).commit("a1", "main", "Tidy", {{"b.txt", "B"}, {"a.txt", ""}}, {}).branch;
         },
         "POST",
         "/api/apps/a1/code/commit",
         {},
         R"({"branch":"main","message":"Tidy","files":[{"path":"b.txt","content":"B"},{"path":"a.txt","content":""}]})",
         R"({"sha":"c0ffee","branch":"main"})",
         "main"},
        {"site document",
         [](auto& p) { return std::to_string(apps(p).siteDoc("a1", {}).version); },
         "GET",
         "/api/apps/a1/site",
         {},
         std::nullopt,
         R"({"app_id":"a1","web_doc_id":"d1","version":4})",
         "4"},
        {"identity with nothing",
         [](auto& p) { return apps(p).updateIdentity("a1", none, "", none, {}).appId; },
         "PUT",
         "/api/apps/a1/identity",
         {},
         "{}",
         R"({"app_id":"a1","name":"n"})",
         "a1"},
        {"identity colour only",
         [](auto& p) { return apps(p).updateIdentity("a1", "", "red", none, {}).name; },
         "PUT",
         "/api/apps/a1/identity",
         {},
         R"({"color":"red"})",
         R"({"app_id":"a1","name":"n"})",
         "n"},
        {"identity in full",
         [](auto& p) { return apps(p).updateIdentity("a1", "music", "red", "Mix", {}).name; },
         "PUT",
         "/api/apps/a1/identity",
         {},
         R"({"icon":"music","color":"red","title":"Mix"})",
         R"({"app_id":"a1","name":"n"})",
         "n"},
        {"repository",
         [](auto& p) { return apps(p).createRepo("a1", {}).status; },
         "POST",
         "/api/apps/a1/repo",
         {},
         "{}",
         R"({"app_id":"a1","status":"created","repo_provisioned":true})",
         "created"},
        {"intake",
         [](auto& p) { return apps(p).intake("a room for stems", {}).title; },
         "POST",
         "/api/apps/intake",
         {},
         R"({"text":"a room for stems"})",
         intakeAnswer,
         "Mixroom"},
        {"site from an unnamed intake",
         [unnamed](auto& p) { return apps(p).createSite(unnamed).appId; },
         "POST",
         "/api/apps/create-site",
         {},
         R"({"title":"Mixroom","description":"","color":"blue-cyan","icon":"apps"})",
         R"({"app_id":"a9","web_doc_id":"d1","name":"mixroom"})",
         "a9"},
        {"site from a named intake and template",
         [named](auto& p) { return apps(p).createSite(named, "studio", {}).webDocId; },
         "POST",
         "/api/apps/create-site",
         {},
         R"({"name":"mixroom","title":"Mixroom","description":"Stems in, prints out","color":"red","icon":"music","template":"studio"})",
         R"({"app_id":"a9","web_doc_id":"d1","name":"mixroom"})",
         "d1"},
        {"style",
         [](auto& p) { return apps(p).style("a1", {}).style; },
         "GET",
         "/api/apps/a1/style",
         {},
         std::nullopt,
         R"({"app_id":"a1","style":"mono"})",
         "mono"},
        {"style shorthand keeps the palette",
         [](auto& p) { return apps(p).updateStyle("a1", "mono").style; },
         "PUT",
         "/api/apps/a1/style",
         {},
         R"({"style":"mono"})",
         R"({"app_id":"a1","style":"mono"})",
         "mono"},
        {"a palette of one space is sent",
         [](auto& p) { return apps(p).updateStyle("a1", none, " ", {}).palette; },
         "PUT",
         "/api/apps/a1/style",
         {},
         R"({"palette":" "})",
         R"({"app_id":"a1","palette":" "})",
         " "},
        {"style with nothing",
         [](auto& p) { return apps(p).updateStyle("a1", "", none, {}).palette; },
         "PUT",
         "/api/apps/a1/style",
         {},
         "{}",
         R"({"app_id":"a1"})",
         "kelo"},
    });
}

// A non-2xx answer becomes "rejected" when it carries an error code, which is then the text, and
// "http" with empty text when it doesn't. The plain commit gives a 409 no special treatment:
// {"stale":true} holds a flag but no code, so it stays an http error.
TEST(LiveAppsServiceTest, PassesTheClientsErrorsThrough) {
    struct Case {
        const char* name;
        FakeAnswer answer;
        KeloErrorKind kind;
        // Decoding failures expect 0 here, even though the HTTP answer itself was a 200.
        int status;
        std::string text;
    };
    const Case cases[] = {
        {"stale commit", FakeAnswer::error(409, "stale"), KeloErrorKind::rejected, 409, "stale"},
        {"conflict flags are not read here", FakeAnswer::json(409, R"({"stale":true})"), KeloErrorKind::http,
         409, ""},
        {"409 without a body", FakeAnswer{409}, KeloErrorKind::http, 409, ""},
        {"missing app", FakeAnswer::error(404, "not_found"), KeloErrorKind::rejected, 404, "not_found"},
        {"answer of the wrong shape", FakeAnswer::json(200, "[]"), KeloErrorKind::decoding, 0,
         " is not Dictionary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case keeps the request count below at one; a shared one would add up
        // the requests of earlier cases. It is declared before the service, so it is also
        // destroyed after it.
        PlatformFixture platform;
        platform.server.answer("POST", "/api/apps/a1/code/commit", c.answer);
        LiveAppsService service(platform.client);
        const auto error = keloErrorOf([&] { return service.commit("a1", "main", "m", {}, {}); });
        // Stops the test before an empty optional is dereferenced below. It leaves the whole
        // function, so the cases after a failing one don't run.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->text(), c.text);
        // One request even on failure: a retry after a 409 would show up here as a second commit.
        EXPECT_EQ(platform.server.requests().size(), 1u);
    }
}

// The body is valid JSON but a bare string, so parsing succeeds and the failure has to come from
// turning it into a blob.
TEST(LiveAppsServiceTest, AnAnswerThatIsNotAnObjectFailsToDecode) {
    PlatformFixture platform;
    // The inner quotes belong to the body, so the server sends "hello" with its quotes, a JSON
    // string. Without them the text wouldn't be JSON at all and another failure would be tested.
    platform.server.answer("GET", "/api/apps/a1/code/blob", FakeAnswer::json(200, R"("hello")"));
    LiveAppsService service(platform.client);
    const auto error = keloErrorOf([&] { return service.codeBlob("a1", "README.md"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), KeloErrorKind::decoding);
}

} // namespace LiveAppsServiceTests
} // namespace KeloAPIKit
