/*
 * Checks search hits and notifications as they are decoded, alone and inside their envelopes.
 * Search hits of several kinds, each with its own JSON keys, are folded into one shape of kind, id
 * and two texts, and the decoder is lenient about most faults. Notifications are stricter: a
 * missing required field fails the record and the page around it, although the page's own fields
 * all have defaults.
 */
#include "platform/collaboration/KeloNotification.hpp"
#include "platform/collaboration/SearchHit.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>

using namespace KeloAPIKit;
using namespace KeloAPIKitTest;

TEST(SearchHit, EachKindReadsItsOwnKeys) {
    using Kind = SearchHit::Kind;
    struct Case {
        const char* name;
        std::string json;
        SearchHit hit;
    };
    // The kind decides which keys fill the common fields. A message takes its id from
    // conversation_id, so "c1" is kept and "m1" dropped; a task puts its status where a doc puts
    // its snippet. Missing, null or wrongly typed texts become empty strings. Without a recognised
    // kind, the id and title are discarded even when present.
    const Case cases[] = {
        {"doc", R"({"kind":"doc","id":"d1","title":"Notes","snippet":"mix notes"})", {Kind::doc, "d1", "Notes", "mix notes"}},
        {"task ignores title", R"({"kind":"task","task_id":"t1","name":"Bounce","status":"todo","title":"x","id":"y"})",
         {Kind::task, "t1", "Bounce", "todo"}},
        {"app", R"({"kind":"app","app_id":"a1","name":"Site","description":"web"})", {Kind::app, "a1", "Site", "web"}},
        {"message by conversation", R"({"kind":"message","id":"m1","conversation_id":"c1","title":"Ana","snippet":"hi"})",
         {Kind::message, "c1", "Ana", "hi"}},
        {"file", R"({"kind":"file","file_id":"f1","name":"a.wav","content_type":"audio/wav"})",
         {Kind::file, "f1", "a.wav", "audio/wav"}},
        {"device", R"({"kind":"device","device_id":"v1","name":"Studio","platform":"macos"})",
         {Kind::device, "v1", "Studio", "macos"}},
        {"doc title a number, no snippet", R"({"kind":"doc","id":"d","title":3})", {Kind::doc, "d", "", ""}},
        {"doc id null", R"({"kind":"doc","id":null,"title":"T","snippet":["s"]})", {Kind::doc, "", "T", ""}},
        {"no kind", R"({"id":"d","title":"T"})", {std::nullopt, "", "", ""}},
        {"kind null", R"({"kind":null,"id":"d","title":"T"})", {std::nullopt, "", "", ""}},
        {"unknown kind", R"({"kind":"playlist","id":"d","title":"T"})", {std::nullopt, "", "", ""}},
        {"kind in capitals", R"({"kind":"Doc","id":"d","title":"T"})", {std::nullopt, "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded<SearchHit>(c.json), c.hit);
        // Hits without a kind are left out of the round trip. For the others, encoding has to
        // write each value under a key that its own kind reads back, such as task_id for a task.
        if (c.hit.kind) {
            EXPECT_EQ(decoded<SearchHit>(encoded(c.hit)), c.hit);
        }
    }
    EXPECT_EQ(decoded<SearchEnvelope>(R"({"results":[]})").results.size(), 0u);
    // A hit of unknown kind stays in the list as an empty entry, so results.size() counts it and
    // callers must be ready for a hit whose kind is unset.
    EXPECT_EQ(decoded<SearchEnvelope>(R"({"results":[{"kind":"doc","id":"d"},{"kind":"song"}]})").results.size(), 2u);
    // The doc without an id is accepted; it is the numeric kind in the second hit that fails the
    // whole envelope. An unknown string is tolerated, a kind that is not a string is not.
    EXPECT_EQ(decodeFailure<SearchEnvelope>(R"({"results":[{"kind":"doc"},{"kind":4}]})"), "results.[1].kind is not String");
    EXPECT_EQ(decodeFailure<SearchEnvelope>(R"({"results":["doc"]})"), "results.[0] is not Dictionary");
    EXPECT_EQ(decodeFailure<SearchEnvelope>("{}"), "missing results");
    EXPECT_EQ(decoded<SearchHit::Kind>(R"("device")"), SearchHit::Kind::device);
    // Decoded on its own, Kind rejects unknown text, unlike the same text inside a hit, which
    // becomes an unset kind.
    EXPECT_EQ(decodeFailure<SearchHit::Kind>(R"("Device")"), "value is not a known value");
}

TEST(KeloNotification, RecordAndPage) {
    // The unknown key "extra" is ignored, and the absent message and link stay unset, so they are
    // omitted on encoding.
    const auto plain = decoded<KeloNotification>(
        R"({"id":"n1","kind":"mention","title":"Ana","read":false,"created_at":"now","extra":1})");
    EXPECT_EQ(plain, (KeloNotification{"n1", "mention", "Ana", std::nullopt, std::nullopt, false, "now"}));
    EXPECT_EQ(encoded(plain), R"({"id":"n1","kind":"mention","title":"Ana","read":false,"created_at":"now"})");
    EXPECT_FALSE(plain.isNewMessage());
    const KeloNotification full{"n2", "new_message", "Bo", "hi", "/messages/c1?workspace=w1", true, "then"};
    EXPECT_TRUE(full.isNewMessage());
    EXPECT_EQ(keyOrder(encoded(full)), R"(["id","kind","title","message","link","read","created_at"])");
    expectRoundTrip(full);
    // The target is taken from the link: "/messages/c1?workspace=w1" splits into the conversation
    // "c1" and the workspace "w1".
    EXPECT_EQ(full.messageTarget(), (KeloNotification::MessageTarget{"c1", "w1"}));

    struct Failure {
        const char* name;
        std::string text, expected;
    };
    // The read flag has no default, so leaving it out is an error rather than meaning unread.
    // Counts are strict too: text or a boolean is not accepted as a number, and the error path
    // names the map key, as in unread_by_workspace.w.
    const Failure failures[] = {
        {"no read", decodeFailure<KeloNotification>(R"({"id":"n","kind":"k","title":"t","created_at":"c"})"),
         "missing read"},
        {"read as text", decodeFailure<KeloNotification>(R"({"id":"n","kind":"k","title":"t","read":"yes","created_at":"c"})"),
         "read is not Bool"},
        {"created_at null", decodeFailure<KeloNotification>(R"({"id":"n","kind":"k","title":"t","read":true,"created_at":null})"),
         "created_at is null, expected String"},
        {"a failing notification fails the page",
         decodeFailure<NotificationPage>(R"({"notifications":[{"id":"n","kind":"k","title":"t","created_at":"c"}]})"),
         "missing notifications.[0].read"},
        {"count as text", decodeFailure<NotificationPage>(R"({"unread_count":"3"})"), "unread_count is not Int"},
        {"map value not a count", decodeFailure<NotificationPage>(R"({"unread_by_workspace":{"w":true}})"),
         "unread_by_workspace.w is not Int"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }

    const auto empty = decoded<NotificationPage>("{}");
    EXPECT_EQ(empty, NotificationPage{});
    // Null is treated like an absent key for all three page fields, so both inputs equal a default
    // page. Encoding that page still writes all three keys.
    EXPECT_EQ(decoded<NotificationPage>(R"({"notifications":null,"unread_count":null,"unread_by_workspace":null})"),
              NotificationPage{});
    EXPECT_EQ(encoded(empty), R"({"notifications":[],"unread_count":0,"unread_by_workspace":{}})");
    const NotificationPage page{{full}, 3, {{"w1", 2}, {"w2", 1}}};
    expectRoundTrip(page);
    // The workspaces arrive as w2, w1, but the ordered map sorts them by key, so input order has
    // no effect on equality.
    EXPECT_EQ(decoded<NotificationPage>(R"({"unread_by_workspace":{"w2":1,"w1":2}})").unreadByWorkspace,
              (std::map<std::string, std::int64_t>{{"w1", 2}, {"w2", 1}}));
}
