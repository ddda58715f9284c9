/*
 * Pins down the HTTP requests the document service sends and how it reads the answers. Most tests
 * are tables: a row names a route, a canned answer, a call on the service and the request that
 * must have reached the fake server. Separate tables cover the query strings of listings and
 * searches, where the order of items, limits and left-out values matter. The last two tests cover
 * calls refused before anything is sent and failures that reach the caller as they came.
 */
#include "platform/documents/LiveDocsService.hpp"
#include "platform/testing/RouteCheck.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace KeloAPIKit {
namespace LiveDocsServiceTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::RouteCheck;

// One document with content, used as the answer wherever an operation gives back a document. The
// get row reads the content from it and the create row the id.
constexpr const char* detail = R"({"id":"d1","title":"Spec","content":"# Spec"})";
// A listing with a single document and a cursor for the next page, so a test can tell that both
// parts were read.
constexpr const char* page = R"({"docs":[{"id":"d1","title":"Spec"}],"next_cursor":"n2"})";

using RouteCase = KeloAPIKitTest::RouteCase<LiveDocsService>;
constexpr auto run = KeloAPIKitTest::runRouteCase<LiveDocsService>;

// The bodies show a difference that is easy to lose. update() leaves out what isn't given, so a
// call with nothing sends {}. moveToFolder() with no folder must send folder_id as null, since
// leaving the key out would ask for no change. createInFolder() leaves out an empty folder or type
// instead of sending "".
TEST(LiveDocsServiceTest, EachOperationIsOneRequestOnItsRoute) {
    // Kept outside the table because the lambda of the block edit row captures it by reference. It
    // has to live until the loop has run that row.
    const DocBlockEdit setText = DocBlockEdit::setText("New line", "/intro");
    // Columns: name, method, path the fake server answers on, answer body, call, and the request
    // expected. The path in the third column has no query, while the expected target does. For
    // example, list("c 1", std::nullopt, 20) is answered on /api/docs but must arrive as
    // /api/docs?limit=20&cursor=c%201. A limit of 0 for all workspaces goes out as 1. Archive,
    // trash, untrash and move get an empty answer body and must still succeed.
    const RouteCase cases[] = {
        {"list", "GET", "/api/docs", page,
         [](auto& s) { EXPECT_EQ(s.list("c 1", std::nullopt, 20).nextCursor, "n2"); },
         {"GET", "/api/docs?limit=20&cursor=c%201"}},
        {"get", "GET", "/api/docs/d1", detail, [](auto& s) { EXPECT_EQ(s.get("d1").content, "# Spec"); },
         {"GET", "/api/docs/d1"}},
        {"create", "POST", "/api/docs", detail, [](auto& s) { EXPECT_EQ(s.create("Spec", "").id, "d1"); },
         {"POST", "/api/docs", R"({"title":"Spec","content":""})"}},
        {"update with a title only", "PUT", "/api/docs/d1", detail,
         [](auto& s) { s.update("d1", "Spec", std::nullopt); }, {"PUT", "/api/docs/d1", R"({"title":"Spec"})"}},
        {"update with nothing", "PUT", "/api/docs/d1", detail,
         [](auto& s) { s.update("d1", std::nullopt, std::nullopt); }, {"PUT", "/api/docs/d1", "{}"}},
        {"archive", "POST", "/api/docs/d1/archive", "", [](auto& s) { s.archive("d1"); },
         {"POST", "/api/docs/d1/archive"}},
        {"trash", "POST", "/api/docs/d1/trash", "", [](auto& s) { s.trash("d1"); }, {"POST", "/api/docs/d1/trash"}},
        {"untrash", "POST", "/api/docs/d1/untrash", "", [](auto& s) { s.untrash("d1"); },
         {"POST", "/api/docs/d1/untrash"}},
        {"history", "GET", "/api/docs/d1/history", R"({"versions":[{"version_no":3},{"version_no":2}]})",
         [](auto& s) {
             // The answer gives nothing but version numbers, so the two other members of an entry
             // stay empty instead of failing the decoding. The server's order, 3 before 2, is
             // kept.
             EXPECT_EQ(s.history("d1"), (std::vector<DocHistoryEntry>{{3, std::nullopt, std::nullopt},
                                                                      {2, std::nullopt, std::nullopt}}));
         },
         {"GET", "/api/docs/d1/history"}},
        {"all workspaces", "GET", "/api/docs", R"({"workspaces":[{"team_id":"t1","workspace_name":"Mix","docs":[]}]})",
         [](auto& s) { EXPECT_EQ(s.listAllWorkspaces(0).at(0).teamId, "t1"); },
         {"GET", "/api/docs?scope=all&limit=1"}},
        {"diff", "GET", "/api/docs/d1/diff", R"({"lines":[]})", [](auto& s) { s.diff("d1", 2, 3); },
         {"GET", "/api/docs/d1/diff?from=2&to=3"}},
        {"share", "POST", "/api/docs/d1/share", R"({"slug":"spec","scope":"public"})",
         [](auto& s) { EXPECT_EQ(s.share("d1", "public").slug, "spec"); },
         {"POST", "/api/docs/d1/share", R"({"scope":"public"})"}},
        {"move to a workspace", "POST", "/api/docs/d1/move", "", [](auto& s) { s.moveToWorkspace("d1", "t2"); },
         {"POST", "/api/docs/d1/move", R"({"team_id":"t2"})"}},
        {"copy to a workspace", "POST", "/api/docs/d1/copy", R"({"id":"d9","slug":"spec-2"})",
         [](auto& s) { EXPECT_EQ(s.copyToWorkspace("d1", "t2").id, "d9"); },
         {"POST", "/api/docs/d1/copy", R"({"team_id":"t2"})"}},
        {"versions", "GET", "/api/docs/d1/versions", R"({"doc_id":"d1","current":3,"versions":[]})",
         [](auto& s) { EXPECT_EQ(s.versions("d1").current, 3); }, {"GET", "/api/docs/d1/versions"}},
        {"version", "GET", "/api/docs/d1/versions/3", R"({"doc_id":"d1","version_no":3,"content":"x"})",
         [](auto& s) { EXPECT_EQ(s.version("d1", 3).content, "x"); }, {"GET", "/api/docs/d1/versions/3"}},
        {"restore", "POST", "/api/docs/d1/versions/3/restore",
         R"({"doc_id":"d1","restored_version":3,"version":5})",
         [](auto& s) { EXPECT_EQ(s.restoreVersion("d1", 3).version, 5); },
         {"POST", "/api/docs/d1/versions/3/restore", "{}"}},
        {"create in a folder", "POST", "/api/docs", detail,
         [](auto& s) { s.createInFolder("Spec", "x", "f1", "sheet"); },
         {"POST", "/api/docs", R"({"title":"Spec","content":"x","folder_id":"f1","doc_type":"sheet"})"}},
        {"create in no folder, empty texts left out", "POST", "/api/docs", detail,
         [](auto& s) { s.createInFolder("Spec", "x", "", ""); },
         {"POST", "/api/docs", R"({"title":"Spec","content":"x"})"}},
        {"move to a folder", "PUT", "/api/docs/d1", detail, [](auto& s) { s.moveToFolder("d1", "f2"); },
         {"PUT", "/api/docs/d1", R"({"folder_id":"f2"})"}},
        {"move out of every folder", "PUT", "/api/docs/d1", detail,
         [](auto& s) { s.moveToFolder("d1", std::nullopt); }, {"PUT", "/api/docs/d1", R"({"folder_id":null})"}},
        {"important", "POST", "/api/docs/d1/important", R"({"doc_id":"d1","is_important":false})",
         [](auto& s) {
             // The answer has doc_id and is_important but no ok, and both members are read from
             // the one call so that a single request is sent.
             const DocImportant answer = s.setImportant("d1", false);
             EXPECT_TRUE(answer.ok); // defaulted when the answer leaves it out
             EXPECT_FALSE(answer.isImportant);
         },
         {"POST", "/api/docs/d1/important", R"({"important":false})"}},
        {"home", "GET", "/api/docs/home", "{}", [](auto& s) { s.home(false); }, {"GET", "/api/docs/home"}},
        {"home with the agent's", "GET", "/api/docs/home", "{}", [](auto& s) { s.home(true); },
         {"GET", "/api/docs/home?include_agent=true"}},
        {"blocks", "GET", "/api/docs/d1/blocks", R"({"doc_id":"d1","version":4})",
         [](auto& s) { EXPECT_EQ(s.blocks("d1").version, 4); }, {"GET", "/api/docs/d1/blocks"}},
        {"edit a block", "POST", "/api/docs/d1/blocks/edit", R"({"doc_id":"d1","block_id":"b7","version":5})",
         [&](auto& s) { EXPECT_EQ(s.editBlock("d1", "b7", setText).blockId, "b7"); },
         {"POST", "/api/docs/d1/blocks/edit", R"({"id":"b7","op":"set_text","route":"/intro","text":"New line"})"}},
        // One segment whatever the id holds; letters beyond ASCII go out as their UTF-8 bytes.
        {"an id with a slash, a space, a question mark and an accent", "GET", "/api/docs/a%2Fb%20c%3F%C3%A9",
         detail, [](auto& s) { s.get("a/b c?é"); }, {"GET", "/api/docs/a%2Fb%20c%3F%C3%A9"}},
        {"an id that is not UTF-8, byte by byte", "POST", "/api/docs/%FF../archive", "",
         [](auto& s) { s.archive("\xff.."); }, {"POST", "/api/docs/%FF../archive"}},
    };
    for (const RouteCase& row : cases)
        run(row);
}

TEST(LiveDocsServiceTest, DownloadsAnswerTheBytesAndTheServersFileName) {
    // Both operations share the same rules for the name, the bytes and the headers, so one body
    // runs for both route endings.
    for (const char* suffix : {"/download", "/export"}) {
        SCOPED_TRACE(suffix);
        // The server's file name carries a path, "../Spec.md". The expected result is "Spec.md":
        // the directory part is dropped, so a caller who saves under this name stays in the chosen
        // folder.
        RouteCheck check("GET", std::string("/api/docs/d1") + suffix,
                         FakeAnswer{200, {{"Content-Disposition", R"(attachment; filename="../Spec.md")"}}, "# Spec\n"});
        LiveDocsService service(check.client());
        // The suffix is turned into a string first, as comparing two const char pointers would
        // compare addresses, not text.
        const RawDownload file = std::string(suffix) == "/download" ? service.download("d1") : service.exportDoc("d1");
        EXPECT_EQ(file, (RawDownload{"# Spec\n", "Spec.md"}));
        // Takes a copy of the recorded request. at(0) throws when nothing was sent, which fails
        // the test instead of reading past the end.
        const auto sent = check.platform.server.requests().at(0);
        EXPECT_EQ(sent.target, std::string("/api/docs/d1") + suffix);
        // The answer is a file of whatever type, so the request must not narrow what it accepts.
        EXPECT_EQ(sent.header("Accept"), "*/*");
    }
}

TEST(LiveDocsServiceTest, ListingQueriesSendTheirItemsInOrder) {
    struct Case {
        const char* name;
        DocListQuery query;
        std::string target;
    };
    // Filled by position, so the values follow the declared order of the members: a member added
    // in the middle would shift the ones after it. The order on the wire is another one, with
    // limit first and then cursor, doc_type and folder_id.
    DocListQuery everything{"c1", "sheet", "f 1", 20, DocListSort::agentReads, DocListOrder::oldest, true, "agent",
                            false, DocKind::deck, true};
    // Limits are held between 1 and 50, so 0 is sent as 1 and 200 as 50. Sorting by update and
    // newest first are the server's defaults and are left out. A flag set to false is sent,
    // because false filters and an absent flag doesn't. An empty text counts as absent.
    const Case cases[] = {
        {"nothing but a limit below 1", {.limit = 0}, "/api/docs?limit=1"},
        {"a limit above 50", {.limit = 200}, "/api/docs?limit=50"},
        {"a folder and 50", {.folderID = "f1", .limit = 50}, "/api/docs?limit=50&folder_id=f1"},
        {"the server's defaults are never sent",
         {.limit = 5, .sort = DocListSort::updated, .order = DocListOrder::newest}, "/api/docs?limit=5"},
        {"empty texts are left out", {.cursor = "", .docType = "", .folderID = "", .limit = 5, .createdBy = ""},
         "/api/docs?limit=5"},
        {"false flags are sent", {.limit = 5, .important = false, .filed = false, .archived = false},
         "/api/docs?limit=5&important=false&filed=false&archived=false"},
        {"everything, in order", everything,
         "/api/docs?limit=20&cursor=c1&doc_type=sheet&folder_id=f%201&sort=agent_reads&order=oldest&important=true"
         "&created_by=agent&filed=false&kind=deck&archived=true"},
        {"sorted by opening", {.limit = 5, .sort = DocListSort::opened}, "/api/docs?limit=5&sort=opened"},
    };
    // The fake server answers on the bare path, so a wrong query still gets an answer and shows up
    // as a difference in the target, not as a missing route.
    for (const Case& row : cases)
        run({row.name, "GET", "/api/docs", page, [&](auto& s) { EXPECT_EQ(s.query(row.query).docs.size(), 1u); },
             {"GET", row.target}});
}

TEST(LiveDocsServiceTest, SearchesSendTheTrimmedTextFirstAndTheLimitLast) {
    struct Case {
        const char* name;
        DocSearchQuery query;
        std::string target;
    };
    // Trimming touches the ends only: " \n mix notes\t" becomes "mix notes" and is sent as
    // mix%20notes. Unlike the flags of a listing, starred set to false sends nothing. The windows
    // of a week and a month go out as 7d and 30d, and limits are held between 1 and 50 here too,
    // so 99 becomes 50.
    const Case cases[] = {
        {"trimmed, inner space kept", {.q = " \n mix notes\t", .limit = 10}, "/api/docs?q=mix%20notes&limit=10"},
        {"starred false sends nothing", {.q = "a", .starred = false, .limit = 99}, "/api/docs?q=a&limit=50"},
        {"everything, in order",
         {.q = "a", .kind = DocKind::sheet, .folderID = "f1", .modified = DocModifiedWindow::week, .starred = true,
          .limit = 0},
         "/api/docs?q=a&kind=sheet&folder_id=f1&modified=7d&starred=true&limit=1"},
        {"a month, an empty folder", {.q = "a", .folderID = "", .modified = DocModifiedWindow::month, .limit = 3},
         "/api/docs?q=a&modified=30d&limit=3"},
    };
    // The query compared here is the one in the canned answer, which is "a" for each row, even
    // where another text was searched for. What was sent is judged by the target alone.
    for (const Case& row : cases)
        run({row.name, "GET", "/api/docs", R"({"query":"a","results":[]})",
             [&](auto& s) { EXPECT_EQ(s.search(row.query).query, "a"); }, {"GET", row.target}});
}

TEST(LiveDocsServiceTest, CallsTheServiceCanJudgeAreRefusedBeforeSending) {
    struct Case {
        const char* name;
        // A std::function gives the lambdas, each of its own type, one common type to stand in the
        // table.
        std::function<void(LiveDocsService&)> call;
        std::string code;
    };
    // White space includes the wide space U+3000, so trimming can't stop at ASCII. Scopes are
    // compared with their case: "Public" is refused although "public" is sent in the route table.
    // A block edit needs the value its operation works on, so setting text without a text and
    // moving before a blank id both fail.
    const Case cases[] = {
        {"a search of white space", [](auto& s) { s.search({.q = " \n\t\u3000", .limit = 5}); }, "q_required"},
        {"a scope in the wrong case", [](auto& s) { s.share("d1", "Public"); }, "invalid_scope"},
        {"an unknown scope", [](auto& s) { s.share("d1", "team"); }, "invalid_scope"},
        {"an edit without its text", [](auto& s) { s.editBlock("d1", "b1", {.op = DocBlockOp::setText}); },
         "invalid_block_edit"},
        {"a move before nothing", [](auto& s) { s.editBlock("d1", "b1", DocBlockEdit::move("  ")); },
         "invalid_block_edit"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The route is given a valid answer, so a call that did go out wouldn't fail merely for
        // want of a server.
        RouteCheck check("GET", "/api/docs", FakeAnswer::json(200, "{}"));
        LiveDocsService service(check.client());
        // A local refusal has the same form as a refusal by the server, status 400 with a code, so
        // callers can handle both in one place.
        EXPECT_EQ(KeloAPIKitTest::refusedLocally(check, [&] { row.call(service); }), KeloError::rejected(400, row.code));
    }
}

TEST(LiveDocsServiceTest, FailuresOfTheClientReachTheCallerUnchanged) {
    struct Case {
        const char* name;
        FakeAnswer answer;
        KeloError error;
    };
    // Three kinds of failure stay apart: a status with a code keeps both, a status with an empty
    // body keeps the number, and a 200 that can't be decoded names the field at fault.
    const Case cases[] = {
        {"a server code", FakeAnswer::error(403, "forbidden"), KeloError::rejected(403, "forbidden")},
        {"a bare status", FakeAnswer{500, {}, ""}, KeloError::http(500)},
        {"a title of the wrong type", FakeAnswer::json(200, R"({"id":"d1","title":7})"),
         KeloError::decoding("title is not String")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RouteCheck check("GET", "/api/docs/d1", row.answer);
        LiveDocsService service(check.client());
        const auto error = KeloAPIKitTest::keloErrorOf([&] { return service.get("d1"); });
        // The error is optional, so its text is added to the message only if there is one.
        // Otherwise a missing error would be dereferenced while reporting it.
        EXPECT_EQ(error, row.error) << (error ? error->text() : "no error");
        EXPECT_EQ(check.platform.server.requests().size(), 1u); // never repeated
    }
    // A success status with an empty body is still a failure for an operation that must return a
    // document. The kind is checked but not the wording.
    RouteCheck empty("GET", "/api/docs/d1", FakeAnswer::json(200, ""));
    const auto error = KeloAPIKitTest::keloErrorOf([&] { return LiveDocsService(empty.client()).get("d1"); });
    // Stops the test here if no error came, as the next line dereferences it.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), KeloErrorKind::decoding);
}

} // namespace LiveDocsServiceTests
} // namespace KeloAPIKit
