/*
 * Runs LiveFoldersService against a scripted server: a test sets the answer for a method and path,
 * makes the service from the check's client, then compares the result, the error or the recorded
 * requests. Plain operations sit in one table, one request per row. Creating a folder has its own
 * tests because it sends a POST and then reads the folder list, so both answers must be set before
 * the call. The remaining tests cover what the service refuses by itself: unusable names and a
 * folder moved under itself.
 */
#include "platform/documents/LiveFoldersService.hpp"
#include "platform/testing/RouteCheck.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::RouteCheck;

// The create tests depend on these values too: one expects depth 2 and doc_count 4 from here, and
// the fallback test needs f9 to be absent.
constexpr const char* listed = R"({"folders":[{"id":"f1","name":"Specs","parent_id":"root","depth":2,"doc_count":4}]})";

// The count is in pieces, not bytes: the three-byte accented "e" repeated 200 times gives 600
// bytes. A count of 0 gives an empty text.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// A row reads: label, method and path to answer, the answer's body, the call, and the request
// expected, with its JSON where one is sent. Ids are percent-encoded into a single path segment,
// so "a/b c" becomes a%2Fb%20c and its slash starts no new segment. Moving to the top sends
// parent_id as an explicit null, whereas create leaves the key out.
TEST(LiveFoldersServiceTest, EachOperationIsOneRequestOnItsRoute) {
    const KeloAPIKitTest::RouteCase<LiveFoldersService> cases[] = {
        {"list", "GET", "/api/docs/folders", listed,
         [](auto& s) { EXPECT_EQ(s.list().at(0).docCount, 4); }, {"GET", "/api/docs/folders"}},
        {"rename, trimmed", "PATCH", "/api/docs/folders/f1", "", [](auto& s) { s.rename("f1", " \n Mixes\t"); },
         {"PATCH", "/api/docs/folders/f1", R"({"name":"Mixes"})"}},
        {"rename answered with an object", "PATCH", "/api/docs/folders/f1", R"({"ok":true})",
         [](auto& s) { s.rename("f1", "Mixes"); }, {"PATCH", "/api/docs/folders/f1", R"({"name":"Mixes"})"}},
        {"move under another", "PATCH", "/api/docs/folders/f1", "", [](auto& s) { s.move("f1", "f2"); },
         {"PATCH", "/api/docs/folders/f1", R"({"parent_id":"f2"})"}},
        {"move to the top", "PATCH", "/api/docs/folders/f1", "", [](auto& s) { s.move("f1", std::nullopt); },
         {"PATCH", "/api/docs/folders/f1", R"({"parent_id":null})"}},
        {"delete, answered deleted false", "DELETE", "/api/docs/folders/f1", R"({"deleted":false})",
         [](auto& s) { s.remove("f1"); }, {"DELETE", "/api/docs/folders/f1"}},
        {"delete, answered without deleted", "DELETE", "/api/docs/folders/f1", "{}", [](auto& s) { s.remove("f1"); },
         {"DELETE", "/api/docs/folders/f1"}},
        {"crumbs", "GET", "/api/docs/folders/a%2Fb%20c/crumbs",
         R"({"folder":{"id":"a/b c","name":"B"},"crumbs":[{"id":"r","name":"Tessaly"}]})",
         [](auto& s) { EXPECT_EQ(s.fetchCrumbs("a/b c").crumbs.at(0).name, "Tessaly"); },
         {"GET", "/api/docs/folders/a%2Fb%20c/crumbs"}},
        {"suggested", "GET", "/api/docs/folders/suggested", listed, [](auto& s) { s.suggested(false); },
         {"GET", "/api/docs/folders/suggested"}},
        {"suggested with the agent's", "GET", "/api/docs/folders/suggested", listed,
         [](auto& s) { EXPECT_EQ(s.suggested(true).size(), 1u); },
         {"GET", "/api/docs/folders/suggested?include_agent=true"}},
        {"an id with a question mark stays in its segment", "DELETE", "/api/docs/folders/f%3Fx%3D1", "{}",
         [](auto& s) { s.remove("f?x=1"); }, {"DELETE", "/api/docs/folders/f%3Fx%3D1"}},
    };
    for (const auto& row : cases)
        KeloAPIKitTest::runRouteCase(row);
}

// Rename and move accept an empty body, but remove needs JSON to decode: {} and a deleted of false
// both pass in the table above, while zero bytes end as a decoding error.
TEST(LiveFoldersServiceTest, DeleteFailsOnAnEmptyAnswer) {
    RouteCheck check("DELETE", "/api/docs/folders/f1", FakeAnswer::json(200, ""));
    LiveFoldersService service(check.client());
    const auto error = KeloAPIKitTest::keloErrorOf([&] { service.remove("f1"); });
    // Stops the test when no error came, because the next line dereferences it.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), KeloErrorKind::decoding);
}

// The POST answers with the id alone, so create looks that id up in the list and returns the entry
// found. The fallback would give depth 1 and docCount 0 for a folder under root; 2 and 4 show that
// the list was used.
TEST(LiveFoldersServiceTest, CreateDescribesTheNewFolderAsTheTreeListsIt) {
    RouteCheck check("POST", "/api/docs/folders", FakeAnswer::json(201, R"({"id":"f1"})"));
    check.platform.server.answer("GET", "/api/docs/folders", FakeAnswer::json(200, listed));
    LiveFoldersService service(check.client());
    const Folder folder = service.create("  Specs \n", "root");
    EXPECT_EQ(folder.depth, 2); // the server's account, not ours
    EXPECT_EQ(folder.docCount, 4);
    const auto requests = check.platform.server.requests();
    // The indexing below has no bounds check, so a wrong count has to end the test here.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(JSONValue::parse(requests[0].body), JSONValue::parse(R"({"name":"Specs","parent_id":"root"})"));
    EXPECT_EQ(requests[1].target, "/api/docs/folders");
}

// The listing succeeds but holds just f1, so create builds the folder from the new id and its own
// arguments. Depth depends on whether a parent was given at all: nullopt gives 0, while "f1" gives
// 1 although f1 itself is listed at depth 2.
TEST(LiveFoldersServiceTest, CreateFallsBackToWhatItSentWhenTheListLacksTheFolder) {
    struct Case {
        const char* name;
        std::optional<std::string> parentId;
        // Kept apart from the expected folder because they differ for an empty parent id: it is
        // left out of the body, yet stays "" in the result.
        std::string body;
        Folder expected;
    };
    const Case cases[] = {
        {"at the top", std::nullopt, R"({"name":"New"})",
         Folder::make("f9", "New", std::nullopt, 0, 0, "folder", false, 0, std::nullopt, std::nullopt, std::nullopt)},
        {"under an empty parent id, which is not sent", "", R"({"name":"New"})",
         Folder::make("f9", "New", "", 1, 0, "folder", false, 0, std::nullopt, std::nullopt, std::nullopt)},
        {"under a parent", "f1", R"({"name":"New","parent_id":"f1"})",
         Folder::make("f9", "New", "f1", 1, 0, "folder", false, 0, std::nullopt, std::nullopt, std::nullopt)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RouteCheck check("POST", "/api/docs/folders", FakeAnswer::json(201, R"({"id":"f9"})"));
        check.platform.server.answer("GET", "/api/docs/folders", FakeAnswer::json(200, listed));
        LiveFoldersService service(check.client());
        EXPECT_EQ(service.create("New", row.parentId), row.expected);
        EXPECT_EQ(JSONValue::parse(check.platform.server.requests().at(0).body), JSONValue::parse(row.body));
    }
}

// The fallback is for a listing that succeeds without the folder. When the listing fails, its
// error leaves create even though the POST was already answered with 201, so an error from create
// does not prove that nothing was created.
TEST(LiveFoldersServiceTest, CreateFailsWhenTheListingFails) {
    RouteCheck check("POST", "/api/docs/folders", FakeAnswer::json(201, R"({"id":"f9"})"));
    check.platform.server.answer("GET", "/api/docs/folders", FakeAnswer::error(503, "maintenance"));
    LiveFoldersService service(check.client());
    EXPECT_EQ(KeloAPIKitTest::keloErrorOf([&] { return service.create("New", std::nullopt); }),
              KeloError::rejected(503, "maintenance"));
}

// The limit is 200 characters as a reader sees them. 200 flags pass although they are 400 code
// points and 1600 bytes. Trimming comes first, so 200 letters with three bytes of padding pass,
// and a name of white space, the no-break space included, counts as empty.
TEST(LiveFoldersServiceTest, NamesAreCountedInCharactersAfterTrimming) {
    // Each "e" + combining acute is one character of three bytes.
    const std::string accented = repeated("e\xcc\x81", 200);
    struct Case {
        const char* name;
        std::string folderName;
        bool accepted;
    };
    const Case cases[] = {
        {"200 letters", repeated("a", 200), true},
        {"201 letters", repeated("a", 201), false},
        {"200 letters padded with spaces", "  " + repeated("a", 200) + "\n", true},
        {"200 characters of three bytes each", accented, true},
        {"201 characters of three bytes each", accented + "e\xcc\x81", false},
        {"200 flags of two code points each", repeated("\U0001F1E9\U0001F1EA", 200), true},
        {"only white space", " \t\n\u00a0", false},
        {"empty", "", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Create and rename must keep the same rule, so each name goes through both.
        for (const bool renaming : {false, true}) {
            RouteCheck check(renaming ? "PATCH" : "POST", renaming ? "/api/docs/folders/f1" : "/api/docs/folders",
                             FakeAnswer::json(200, R"({"id":"f1"})"));
            // An accepted create reads the list after its POST and finds f1 there; rename makes no
            // use of this answer.
            check.platform.server.answer("GET", "/api/docs/folders", FakeAnswer::json(200, listed));
            LiveFoldersService service(check.client());
            const auto call = [&] {
                if (renaming) service.rename("f1", row.folderName);
                else service.create(row.folderName, std::nullopt);
            };
            if (row.accepted) {
                EXPECT_EQ(KeloAPIKitTest::keloErrorOf(call), std::nullopt);
            } else {
                // A local refusal has the same form as a rejection by the server, so callers can
                // handle both in one place.
                EXPECT_EQ(KeloAPIKitTest::refusedLocally(check, call), KeloError::rejected(400, "invalid_name"));
            }
        }
    }
}

// The scripted PATCH would let the move succeed, so the 409 can only come from the service
// comparing the two ids.
TEST(LiveFoldersServiceTest, AFolderMovedUnderItselfIsRefusedBeforeSending) {
    RouteCheck check("PATCH", "/api/docs/folders/f1", FakeAnswer::json(200, "{}"));
    LiveFoldersService service(check.client());
    EXPECT_EQ(KeloAPIKitTest::refusedLocally(check, [&] { service.move("f1", "f1"); }),
              KeloError::rejected(409, "folder_cycle"));
}

} // namespace
} // namespace KeloAPIKit
