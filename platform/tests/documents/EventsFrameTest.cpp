/*
 * Turns an event name and its JSON text into typed frames and checks where parsing gives up and
 * where it carries on. Fields that identify a frame are strict, and a fault there yields no frame
 * at all; the others fall back to defaults, so a partly broken frame is still delivered. The
 * helpers at the top parse and unwrap one payload type, and the tests go frame by frame through
 * hello, change, notification and resync. Hints are kept as raw JSON and read through accessors on
 * the change.
 */
#include "platform/documents/EventsFrame.hpp"
#include "platform/documents/EventsEntity.hpp"

#include <gtest/gtest.h>

using namespace KeloAPIKit;

namespace {

// No frame gives an empty optional quietly, so callers can compare with it. A frame holding
// another type also gives an empty optional, but records a failure first, so the two are not mixed
// up. The payload is copied because the frame is local to this function.
template <typename T> std::optional<T> parsed(std::string_view event, std::string_view data) {
    const auto frame = EventsFrame::parse(event, data);
    if (!frame) return std::nullopt;
    const T* payload = std::get_if<T>(&frame->value);
    EXPECT_NE(payload, nullptr) << "a frame of another case";
    return payload ? std::optional<T>(*payload) : std::nullopt;
}

// The hint is pasted in as JSON, so a string needs its own quotes. If the data does not parse,
// value throws and the test fails at once.
EventsChange changeWithHint(std::string_view hint) {
    const std::string data =
        R"({"seq":1,"kind":"updated","entity":"doc","id":"d","hint":)" + std::string(hint) + "}";
    return parsed<EventsChange>("change", data).value();
}

} // namespace

TEST(EventsFrame, EventsThatAreNoFrame) {
    struct Case {
        const char* name;
        const char* event;
        const char* data;
    };
    // The event name must match in case, the data must be a JSON object, and the required fields
    // must have the right type. For seq, 1e19 is refused because it lies above the 64-bit limit of
    // about 9.22e18. The name "unavailable" is refused even with valid data, so that frame can
    // only be built in code.
    const Case cases[] = {
        {"unknown event", "ping", R"({"seq":1})"},
        {"event name in capitals", "Hello", R"({"seq":1})"},
        {"data that is not JSON", "hello", "{seq:1"},
        {"empty data", "hello", ""},
        {"data that is an array", "hello", R"([{"seq":1}])"},
        {"hello seq as text", "hello", R"({"seq":"7"})"},
        {"hello seq beyond 64 bits", "hello", R"({"seq":1e19})"},
        {"hello seq beyond 64 bits, negative", "hello", R"({"seq":-1e300})"},
        {"change without id", "change", R"({"seq":1,"kind":"updated","entity":"doc"})"},
        {"change kind as number", "change", R"({"seq":1,"kind":3,"entity":"doc","id":"d"})"},
        {"change without seq", "change", R"({"kind":"updated","entity":"doc","id":"d"})"},
        {"notification without kind", "notification", R"({"seq":1,"id":"n"})"},
        {"notification seq as text", "notification", R"({"seq":"1","kind":"new"})"},
        {"resync with only seq", "resync", R"({"seq":4})"},
        {"resync reason as number", "resync", R"({"reason":4})"},
        {"a number too large for a double", "hello", R"({"seq":1e999})"},
        {"unavailable is never parsed", "unavailable", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EventsFrame::parse(c.event, c.data), std::nullopt);
    }
}

TEST(EventsFrame, HelloTakesItsDefaults) {
    EXPECT_EQ(parsed<EventsHello>("hello", R"({"seq":7})"), (EventsHello{7, "", 0, {}, ""}));
    EXPECT_EQ(
        parsed<EventsHello>("hello", R"({"seq":7.9,"workspace":"w","unread_count":3,"server_time":"t"})"),
        (EventsHello{7, "w", 3, {}, "t"}));
    // A fraction is cut off toward zero, so -7.9 becomes -7 and not -8. Fields of the wrong type
    // take their defaults without harming the frame.
    EXPECT_EQ(
        parsed<EventsHello>("hello", R"({"seq":-7.9,"workspace":5,"unread_count":"3","server_time":null})"),
        (EventsHello{-7, "", 0, {}, ""}));
    // The count is out of range and falls back to 0; the same fault in seq would have refused the
    // frame.
    EXPECT_EQ(parsed<EventsHello>("hello", R"({"seq":1,"unread_count":1e300})")->unreadCount, 0);
}

TEST(EventsFrame, CountsPerWorkspaceSkipWhatIsNoNumberInRange) {
    // Entries are judged one at a time: text, null and 1e30 are skipped, and 1.5 is cut to 1. The
    // value -9.2e18 is kept because it lies just inside the lower 64-bit limit.
    const auto hello = parsed<EventsHello>(
        "hello", R"({"seq":1,"by_workspace":{"a":2,"b":"3","c":1.5,"d":null,"e":1e30,"f":-9.2e18}})");
    EXPECT_EQ(hello->byWorkspace,
              (std::map<std::string, std::int64_t>{{"a", 2}, {"c", 1}, {"f", -9200000000000000000}}));
    EXPECT_TRUE(parsed<EventsHello>("hello", R"({"seq":1,"by_workspace":[1,2]})")->byWorkspace.empty());
}

TEST(EventsFrame, AChangeKeepsItsHintWhole) {
    const auto change =
        parsed<EventsChange>("change", R"({"seq":9,"kind":"updated","entity":"doc","id":"d"})");
    // A missing hint becomes an empty object, whereas an explicit null or an array is stored as
    // sent, so code must not assume that a hint is an object.
    EXPECT_EQ(change, (EventsChange{9, "updated", "doc", "d", std::nullopt, JSONValue::Object{}}));
    EXPECT_EQ(changeWithHint("null").hint, JSONValue(nullptr));
    EXPECT_EQ(changeWithHint("[1]").hint, JSONValue(JSONValue::Array{1}));
    EXPECT_EQ(
        parsed<EventsChange>("change", R"({"seq":9,"kind":"k","entity":"doc","id":"d","actor":5})")->actor,
        std::nullopt);
    EXPECT_EQ(parsed<EventsChange>("change", R"({"seq":9,"kind":"k","entity":"doc","id":"d","actor":"ada"})")
                  ->actor,
              "ada");
}

// Accessors look up a key on demand and give nothing when the value has another type, so a bad
// hint shows up only where it is read.
TEST(EventsFrame, HintAccessorsReadOnlyTheirType) {
    const EventsChange change = changeWithHint(R"({"conversation_id":"c","snippet":"hi","app_id":"a",
        "pr_number":12.7,"ci_status":"green","deployment_id":"dep","status":"live","title":"T","slug":"s",
        "folder_id":"f","block_id":"b","op":"set_text","actor_kind":"agent","created_by_kind":"user"})");
    EXPECT_EQ(change.conversationId(), "c");
    EXPECT_EQ(change.snippet(), "hi");
    EXPECT_EQ(change.appId(), "a");
    EXPECT_EQ(change.prNumber(), 12);
    EXPECT_EQ(change.ciStatus(), "green");
    EXPECT_EQ(change.deploymentId(), "dep");
    EXPECT_EQ(change.status(), "live");
    EXPECT_EQ(change.title(), "T");
    EXPECT_EQ(change.slug(), "s");
    EXPECT_EQ(change.folderId(), "f");
    EXPECT_EQ(change.blockId(), "b");
    EXPECT_EQ(change.op(), "set_text");
    // Both keys are present and actor_kind wins; in the second hint it is null, so created_by_kind
    // supplies "user".
    EXPECT_EQ(change.actorKind(), "agent");
    EXPECT_TRUE(change.isBlockEdit());

    const EventsChange wrong = changeWithHint(
        R"({"title":1,"pr_number":"12","block_id":7,"actor_kind":null,"created_by_kind":"user"})");
    EXPECT_EQ(wrong.title(), std::nullopt);
    EXPECT_EQ(wrong.prNumber(), std::nullopt);
    // The block id is a number and not text, so it does not count as naming a block.
    EXPECT_FALSE(wrong.isBlockEdit());
    EXPECT_EQ(wrong.actorKind(), "user");
    EXPECT_EQ(changeWithHint(R"({"pr_number":1e20})").prNumber(), std::nullopt);
    // This hint is a JSON string and not an object, so there is no key to find, even though its
    // text is "title".
    EXPECT_EQ(changeWithHint(R"("title")").title(), std::nullopt);
}

TEST(EventsFrame, CodeChangesArePullRequestsAndDeployments) {
    for (std::string_view entity : {EventsEntity::pr, EventsEntity::deployment}) {
        EventsChange change;
        change.entity = entity;
        EXPECT_TRUE(change.isCodeChange()) << entity;
    }
    EventsChange doc;
    doc.entity = "doc";
    EXPECT_FALSE(doc.isCodeChange());
    EXPECT_EQ(EventsEntity::docEntities(),
              (std::set<std::string, std::less<>>{"doc", "folder", "presentation"}));
}

// The nested notification is all or nothing: if it cannot be read it becomes absent, but the frame
// keeps its seq and unread count, so the counter can still be updated.
TEST(EventsFrame, ANotificationFrameStandsWithoutABrokenNotification) {
    // Filled by position. The empty optional in fourth place is a member the JSON below does not
    // mention.
    const KeloNotification whole{"n1", "new_message", "Ada wrote", std::nullopt, "/messages/c1", false, "t"};
    EXPECT_EQ(
        parsed<EventsNotification>("notification", R"({"seq":3,"kind":"created","id":"n1","unread_count":2,
        "by_workspace":{"w":2},"notification":{"id":"n1","kind":"new_message","title":"Ada wrote",
        "link":"/messages/c1","read":false,"created_at":"t","extra":1}})"),
        (EventsNotification{3, "created", "n1", whole, 2, {{"w", 2}}}));
    struct Case {
        const char* name;
        const char* member;
    };
    const Case cases[] = {
        {"no title", R"({"id":"n1","kind":"k","read":false,"created_at":"t"})"},
        {"read as text", R"({"id":"n1","kind":"k","title":"T","read":"no","created_at":"t"})"},
        {"null", "null"},
        {"an array", "[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The member is pasted in as raw JSON, so null and an array can be tried as well as
        // objects.
        const std::string data =
            R"({"seq":4,"kind":"created","unread_count":5,"notification":)" + std::string(c.member) + "}";
        EXPECT_EQ(parsed<EventsNotification>("notification", data),
                  (EventsNotification{4, "created", "", std::nullopt, 5, {}}));
    }
    EXPECT_EQ(EventsFrame::parse("notification", R"({"seq":8,"kind":"k"})")->seq(), 8);
}

// Here the reason is required and seq is not: a missing, textual or oversized seq gives 0, whereas
// hello refuses the same faults. A reader therefore cannot tell a sent 0 from an unreadable
// number.
TEST(EventsFrame, ResyncAndSequenceNumbers) {
    EXPECT_EQ(parsed<EventsResync>("resync", R"({"reason":"gap"})"), (EventsResync{"gap", 0}));
    EXPECT_EQ(parsed<EventsResync>("resync", R"({"reason":"gap","seq":"9"})"), (EventsResync{"gap", 0}));
    EXPECT_EQ(parsed<EventsResync>("resync", R"({"reason":"gap","seq":1e40})"), (EventsResync{"gap", 0}));
    EXPECT_EQ(EventsFrame::parse("resync", R"({"reason":"gap","seq":41})")->seq(), 41);
    EXPECT_EQ(EventsFrame::parse("hello", R"({"seq":5})")->seq(), 5);
    EXPECT_EQ(EventsFrame{EventsUnavailable{}}.seq(), std::nullopt);
}
