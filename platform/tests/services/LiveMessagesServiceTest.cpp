/*
 * Checks conversations, threads, the member directory, attachments and photo uploads of the
 * message service. The table covers calls with JSON or no body, where the workspace travels in the
 * query and ids are encoded into the path. Attachments and photos have tests of their own, since
 * those look at headers, raw bytes and form parts. The last test shows that a server's refusal and
 * an answer of the wrong shape reach the caller as different KeloErrors.
 */
#include "platform/services/LiveMessagesService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/RouteTable.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace LiveMessagesServiceTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;

LiveMessagesService messages(PlatformFixture& platform) { return LiveMessagesService(platform.client); }

// A typed empty optional for the recipient or name of createConversation, not to be confused with
// the text "none" that the rows print for a missing conversation.
const std::optional<std::string> none = std::nullopt;

// Works for any item with a text id; the comma after each keeps an empty list apart from one whose
// id is empty.
template <class Item> std::string ids(const std::vector<Item>& items) {
    std::string text;
    for (const Item& item : items)
        text += item.id + ",";
    return text;
}

// Also the answer to send, which returns the messages of the thread and not just the new one.
const char* threadAnswer = R"({"messages":[{"id":"m1","content":"hi"},{"id":"m2","content":"ho"}]})";

// createConversation leaves out what is empty: a recipient or name that is absent or "", an empty
// member list and a false channel flag, down to "{}". The workspace is the opposite and is sent
// even when empty. directory trims blanks and tabs but no line breaks, so "   " drops q while "\n"
// is sent as it is. Ids are encoded byte by byte, so bytes that form no valid UTF-8 still make a
// path.
TEST(LiveMessagesServiceTest, SendsEachCallAsItsOneRoute) {
    KeloAPIKitTest::expectRoutes({
        {"conversations keep an empty workspace",
         [](auto& p) { return ids(messages(p).conversations("", {})); },
         "GET",
         "/api/messages",
         {{"workspace", ""}},
         std::nullopt,
         R"({"conversations":[{"id":"c1","snippet":"s"},{"id":"c2"}]})",
         "c1,c2,"},
        {"thread on the conversation's one segment",
         [](auto& p) { return ids(messages(p).thread("c/1", "w 1", {})); },
         "GET",
         "/api/messages/c%2F1",
         {{"workspace", "w 1"}},
         std::nullopt,
         threadAnswer,
         "m1,m2,"},
        {"an id that is no UTF-8 is encoded byte by byte",
         [](auto& p) { return ids(messages(p).thread("c\xFF\xC3", "w1", {})); },
         "GET",
         "/api/messages/c%FF%C3",
         {{"workspace", "w1"}},
         std::nullopt,
         threadAnswer,
         "m1,m2,"},
        {"send posts the content as given",
         [](auto& p) { return ids(messages(p).send("c1", "  two\nlines ", "w1", {})); },
         "POST",
         "/api/messages/c1",
         {{"workspace", "w1"}},
         R"({"content":"  two\nlines "})",
         threadAnswer,
         "m1,m2,"},
        {"a direct conversation names only its recipient",
         [](auto& p) { return messages(p).createConversation("w1", "u7", none, {}, false, {}); },
         "POST",
         "/api/messages",
         {{"workspace", "w1"}},
         R"({"recipient_id":"u7"})",
         R"({"conversation_id":"c9"})",
         "c9"},
        {"a channel with a name and members in order",
         [](auto& p) { return messages(p).createConversation("w1", "", "Mix notes", {"b", "a"}, true, {}); },
         "POST",
         "/api/messages",
         {{"workspace", "w1"}},
         R"({"name":"Mix notes","member_ids":["b","a"],"channel":true})",
         R"({"conversation_id":"c9"})",
         "c9"},
        {"nothing given is the empty object",
         [](auto& p) { return messages(p).createConversation("w1", none, "", {}, false, {}); },
         "POST",
         "/api/messages",
         {{"workspace", "w1"}},
         "{}",
         R"({"conversation_id":"c9"})",
         "c9"},
        {"the direct conversation with a user",
         [](auto& p) { return messages(p).findDirectMessage("u 7", "w1", {}).value_or("none"); },
         "GET",
         "/api/messages/dm/u%207",
         {{"workspace", "w1"}},
         std::nullopt,
         R"({"conversation_id":"c3"})",
         "c3"},
        {"no direct conversation yet",
         [](auto& p) { return messages(p).findDirectMessage("u7", "w1", {}).value_or("none"); },
         "GET",
         "/api/messages/dm/u7",
         {{"workspace", "w1"}},
         std::nullopt,
         R"({"conversation_id":null})",
         "none"},
        {"participants",
         [](auto& p) { return ids(messages(p).participants("c/1", "w1", {})); },
         "GET",
         "/api/messages/c%2F1/members",
         {{"workspace", "w1"}},
         std::nullopt,
         R"({"members":[{"id":"u1","name":"Ann","role":"owner"}]})",
         "u1,"},
        {"the directory query is trimmed of blanks and tabs",
         [](auto& p) { return ids(messages(p).directory(" \tann  ", "w1", {})); },
         "GET",
         "/api/messages/members",
         {{"workspace", "w1"}, {"q", "ann"}},
         std::nullopt,
         R"({"members":[{"id":"u1","name":"Ann","email":"ann@example.test"}]})",
         "u1,"},
        {"a blank query lists everyone",
         [](auto& p) { return ids(messages(p).directory("   ", "w1", {})); },
         "GET",
         "/api/messages/members",
         {{"workspace", "w1"}},
         std::nullopt,
         R"({"members":[]})",
         ""},
        {"a line break is no blank",
         [](auto& p) { return ids(messages(p).directory("\n", "w1", {})); },
         "GET",
         "/api/messages/members",
         {{"workspace", "w1"}, {"q", "\n"}},
         std::nullopt,
         R"({"members":[]})",
         ""},
    });
}

TEST(LiveMessagesServiceTest, AnAttachmentIsFetchedByItsImageIdOrRefusedUnsent) {
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> fetched; ///< the request path; nullopt: refused
    };
    // The id may hold letters, digits, hyphens and underscores, as the accepted rows show, but no
    // dot. From a web address just the id is kept: the request goes to the platform's own
    // /api/images route, whatever host was written. Blanks around the path and one trailing slash
    // are tolerated, a query is not.
    const Case cases[] = {
        {"a bare image path", "/images/abc-1/file", "/api/images/abc-1/file"},
        {"inside a web address, blanks around", "  https://kelo.app/images/abc_1/file \t", "/api/images/abc_1/file"},
        {"a trailing slash", "/images/abc/file/", "/api/images/abc/file"},
        {"a dot in the id", "/images/a.b/file", std::nullopt},
        {"a query after it", "/images/abc/file?x=1", std::nullopt},
        {"no file piece", "/images/abc", std::nullopt},
        {"a bare file name", "photo.png", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so the request counts below belong to this path alone.
        PlatformFixture platform;
        platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
        // A refused path has no route to set up, so a placeholder stands in; the check for an
        // empty request list shows that it was not used.
        platform.server.on("GET", c.fetched.value_or("/unused"), [](const auto&) {
            // Six bytes with a zero among them, so the length must be given or the string would
            // end after PNG.
            return FakeAnswer{200, {{"Content-Type", "image/png"}}, std::string("\x89PNG\0\x01", 6)};
        });
        std::string bytes;
        // keloErrorOf hands back only the error, so the bytes are carried out through the captured
        // variable.
        const auto failure = keloErrorOf([&] { bytes = messages(platform).attachment(c.path, {}); });
        const auto requests = platform.server.requests();
        if (!c.fetched) {
            EXPECT_EQ(failure, KeloError::rejected(400, "bad_attachment_path"));
            EXPECT_TRUE(requests.empty());
            // Skips the checks below, which dereference c.fetched.
            continue;
        }
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_EQ(bytes, std::string("\x89PNG\0\x01", 6));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, *c.fetched);
        // The answer is raw image data, so the call does not ask for JSON as the photo upload
        // does.
        EXPECT_EQ(requests[0].header("Accept"), "*/*");
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer access");
    }
}

TEST(LiveMessagesServiceTest, APhotoIsOneFilePartUnderItsOwnBoundary) {
    PlatformFixture platform;
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    platform.server.answer("POST", "/api/messages/c%2F1/photo",
                           FakeAnswer::json(200, R"({"id":"img1","public_path":"/images/img1/file","size_bytes":3})"));
    // The name holds quotes and the data a zero byte. In the form the quotes become %22, since a
    // bare one would end the quoted file name early.
    const ImageUpload first =
        messages(platform).uploadPhoto("c/1", "desk \"A\".png", "image/png", std::string("a\0b", 3), "w1", {});
    // Sent only to have a second boundary to compare with the first.
    messages(platform).uploadPhoto("c/1", "b.png", "image/png", "b", "w1", {});

    EXPECT_EQ(first.id, "img1");
    EXPECT_EQ(first.sizeBytes, 3);
    const auto requests = platform.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/messages/c%2F1/photo?workspace=w1");
    ASSERT_EQ(requests[0].parts.size(), 1u);
    EXPECT_EQ(requests[0].parts[0], (KeloAPIKitTest::FormPart{"file", "desk %22A%22.png", "image/png", std::string("a\0b", 3)}));
    // Takes what follows "boundary=", which is nine characters long.
    const auto boundary = [](const KeloAPIKitTest::RecordedRequest& request) {
        const std::string type = request.header("Content-Type").value_or("");
        return type.substr(type.find("boundary=") + 9);
    };
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(boundary(requests[0]).rfind("keloapikit-", 0), 0u);
    EXPECT_NE(boundary(requests[0]), boundary(requests[1]));
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

TEST(LiveMessagesServiceTest, RefusalsReachTheCallerUnchanged) {
    PlatformFixture platform;
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    // Answers are set by path without the query: the calls below add workspace=w1 and still reach
    // them.
    platform.server.answer("GET", "/api/messages/c1", FakeAnswer::error(403, "not_a_participant"));
    // A well-formed answer under the wrong key must fail, and not pass for an empty list of
    // conversations.
    platform.server.answer("GET", "/api/messages", FakeAnswer::json(200, R"({"threads":[]})"));
    EXPECT_EQ(keloErrorOf([&] { messages(platform).thread("c1", "w1", {}); }),
              KeloError::rejected(403, "not_a_participant"));
    EXPECT_EQ(keloErrorOf([&] { messages(platform).conversations("w1", {}); }),
              KeloError::decoding("missing conversations"));
}

} // namespace LiveMessagesServiceTests
} // namespace KeloAPIKit
