/*
 * Checks LivePresentationsService through the requests it sends and the answers it decodes, with a
 * scripted server behind the client. One table fixes the queries and bodies, above all which
 * arguments are dropped, clamped, trimmed or sent as given. A second table walks along the title
 * and content limits, where a refused call must end before a request and an accepted one must make
 * exactly one. The last test lets a wrongly typed answer surface as a decoding error.
 */
#include "platform/documents/LivePresentationsService.hpp"
#include "platform/testing/RouteCheck.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::RouteCheck;

// Answers get, create and update alike. The rows read back only the id and slide count, so the
// title need not match what was sent.
constexpr const char* deck = R"({"id":"p1","title":"Mix notes","slide_count":3})";

// The list limit is clamped to 1 through 50: 0 goes out as 1, 51 as 50, and 20 stays. An empty
// cursor or folder id and a blank search text drop out of the query. Create also drops an empty
// folder id, but it sends empty content, which differs from giving none.
TEST(LivePresentationsServiceTest, EachOperationIsOneRequestOnItsRoute) {
    using Folder = std::optional<std::optional<std::string>>;
    // Update tells three folder states apart through the nested optional: an outer nullopt leaves
    // folder_id out, an inner one sends null, and a text is sent even when empty. The inner
    // optional must be spelled out, since Folder(std::nullopt) would be the outer empty state and
    // change nothing.
    const KeloAPIKitTest::RouteCase<LivePresentationsService> cases[] = {
        {"list with a limit below 1", "GET", "/api/presentations", R"({"presentations":[],"next_cursor":"n"})",
         [](auto& s) { EXPECT_EQ(s.list(std::nullopt, std::nullopt, std::nullopt, 0).nextCursor, "n"); },
         {"GET", "/api/presentations?limit=1"}},
        {"list with a limit above 50, empty texts", "GET", "/api/presentations", "{}",
         [](auto& s) { s.list("", "", " \n ", 51); }, {"GET", "/api/presentations?limit=50"}},
        {"list with everything, in order", "GET", "/api/presentations", "{}",
         [](auto& s) { s.list("c1", "f1", "  mix notes ", 20); },
         {"GET", "/api/presentations?limit=20&cursor=c1&folder_id=f1&q=mix%20notes"}},
        {"get", "GET", "/api/presentations/p%2F1%20x", deck,
         [](auto& s) { EXPECT_EQ(s.get("p/1 x").slideCount, 3); }, {"GET", "/api/presentations/p%2F1%20x"}},
        {"create, trimmed, an empty content sent", "POST", "/api/presentations", deck,
         [](auto& s) { EXPECT_EQ(s.create("  Mix notes\n", "", "f1").id, "p1"); },
         {"POST", "/api/presentations", R"({"title":"Mix notes","content":"","folder_id":"f1"})"}},
        {"create without content, empty folder id", "POST", "/api/presentations", deck,
         [](auto& s) { s.create("Mix notes", std::nullopt, ""); },
         {"POST", "/api/presentations", R"({"title":"Mix notes"})"}},
        {"update with nothing", "PUT", "/api/presentations/p1", deck,
         [](auto& s) { s.update("p1", std::nullopt, std::nullopt, std::nullopt); },
         {"PUT", "/api/presentations/p1", "{}"}},
        {"update out of its folder", "PUT", "/api/presentations/p1", deck,
         [](auto& s) { s.update("p1", std::nullopt, Folder(std::optional<std::string>()), std::nullopt); },
         {"PUT", "/api/presentations/p1", R"({"folder_id":null})"}},
        {"update into an empty folder id, sent as it is", "PUT", "/api/presentations/p1", deck,
         [](auto& s) { s.update("p1", std::nullopt, Folder(""), std::nullopt); },
         {"PUT", "/api/presentations/p1", R"({"folder_id":""})"}},
        {"update everything", "PUT", "/api/presentations/p1", deck,
         [](auto& s) { s.update("p1", " New ", Folder("f2"), "# slide"); },
         {"PUT", "/api/presentations/p1", R"({"title":"New","folder_id":"f2","content":"# slide"})"}},
        {"important false", "POST", "/api/presentations/p1/important", R"({"presentation_id":"p1"})",
         [](auto& s) {
             // The answer holds presentation_id alone, so this also shows that the other fields
             // may be absent without failing the decoding.
             EXPECT_EQ(s.setImportant("p1", false), (PresentationImportant{true, "p1", false}));
         },
         {"POST", "/api/presentations/p1/important", R"({"important":false})"}},
    };
    for (const auto& row : cases)
        KeloAPIKitTest::runRouteCase(row);
}

// Both limits are inclusive. The title is checked before the content, so an empty title with
// oversized content gives invalid_title. An update checks just what it was given: no title is
// fine, a blank one is refused.
TEST(LivePresentationsServiceTest, TitlesAndContentBeyondTheLimitsAreRefusedBeforeSending) {
    // Rows capture both texts by reference, so they must be declared before the table. One more
    // letter gives the first refused lengths, 201 and 262145.
    const std::string title200(200, 't');
    const std::string content262144(262144, 'c');
    struct Case {
        const char* name;
        std::function<void(LivePresentationsService&)> call;
        std::optional<std::string> code; ///< nullopt: accepted and sent
    };
    const Case cases[] = {
        {"a title of spaces", [](auto& s) { s.create(" \n ", std::nullopt, std::nullopt); }, "invalid_title"},
        {"200 characters", [&](auto& s) { s.create(title200, std::nullopt, std::nullopt); }, std::nullopt},
        {"201 characters", [&](auto& s) { s.create(title200 + "t", std::nullopt, std::nullopt); }, "invalid_title"},
        {"content at the limit", [&](auto& s) { s.create("T", content262144, std::nullopt); }, std::nullopt},
        {"content past the limit", [&](auto& s) { s.create("T", content262144 + "c", std::nullopt); },
         "content_too_long"},
        {"both broken: the title decides", [&](auto& s) { s.create("", content262144 + "c", std::nullopt); },
         "invalid_title"},
        {"an update with a blank title", [](auto& s) { s.update("p1", "\t", std::nullopt, std::nullopt); },
         "invalid_title"},
        {"an update of content alone never looks at a title",
         [&](auto& s) { s.update("p1", std::nullopt, std::nullopt, content262144); }, std::nullopt},
        {"an update with too much content", [&](auto& s) { s.update("p1", std::nullopt, std::nullopt, content262144 + "c"); },
         "content_too_long"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RouteCheck check("POST", "/api/presentations", FakeAnswer::json(200, deck));
        // A row may create or update, so both routes have an answer each time.
        check.platform.server.answer("PUT", "/api/presentations/p1", FakeAnswer::json(200, deck));
        LivePresentationsService service(check.client());
        if (row.code) {
            EXPECT_EQ(KeloAPIKitTest::refusedLocally(check, [&] { row.call(service); }),
                      KeloError::rejected(400, *row.code));
        } else {
            row.call(service);
            // Exactly one request also means that neither create nor update reads the presentation
            // back.
            EXPECT_EQ(check.platform.server.requests().size(), 1u);
        }
    }
}

// The text "3" is not converted to a number, and the error names the field at fault. The answer
// has no title either, but the error is about slide_count.
TEST(LivePresentationsServiceTest, AnAnswerThatDoesNotDecodeFailsTheCall) {
    RouteCheck check("GET", "/api/presentations/p1", FakeAnswer::json(200, R"({"id":"p1","slide_count":"3"})"));
    LivePresentationsService service(check.client());
    EXPECT_EQ(KeloAPIKitTest::keloErrorOf([&] { return service.get("p1"); }),
              KeloError::decoding("slide_count is not Int"));
}

} // namespace
} // namespace KeloAPIKit
