/*
 * Pins how conversation, message, participant, directory member and image upload records are read
 * from JSON and written back. The first test feeds in minimal or faulty JSON and compares the
 * resulting defaults or the exact error text. The second starts from fully populated values,
 * checks the order of the encoded keys and decodes the result again. Expected records are built by
 * position, so reordering fields in a record changes what these initializers mean.
 */
#include "platform/collaboration/ImageUpload.hpp"
#include "platform/collaboration/MessagingEnvelopes.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace KeloAPIKit;
using namespace KeloAPIKitTest;

TEST(MessageRecords, DefaultsAndFailures) {
    const auto conversation = decoded<Conversation>(R"({"id":"c1"})");
    // An id alone is enough to decode. The two unset optionals are left out when the record is
    // encoded again, while the empty strings are still written.
    EXPECT_EQ(conversation, (Conversation{"c1", "dm", "", std::nullopt, "", std::nullopt}));
    EXPECT_TRUE(conversation.isDirect());
    EXPECT_EQ(encoded(conversation), R"({"id":"c1","type":"dm","display_name":"","last_message_at":""})");
    // A null type counts as absent and yields "dm", whereas a type of the wrong JSON kind, such as
    // 3, is a failure in the table below.
    EXPECT_EQ(decoded<Conversation>(R"({"id":"c1","type":null})").kind, "dm");
    EXPECT_FALSE(decoded<Conversation>(R"({"id":"c1","type":"group"})").isDirect());

    const auto message = decoded<Message>(R"({"id":"m1"})");
    EXPECT_EQ(message.author, "user");
    EXPECT_FALSE(message.isAgent());
    EXPECT_EQ(encoded(message), R"({"id":"m1","author":"user","content":"","reactions":[],"created_at":""})");
    // The author comparison is case-sensitive: "ilko" is the agent, "Ilko" is not.
    EXPECT_TRUE(decoded<Message>(R"({"id":"m1","author":"ilko"})").isAgent());
    EXPECT_FALSE(decoded<Message>(R"({"id":"m1","author":"Ilko"})").isAgent());

    const auto upload = decoded<ImageUpload>(R"({"id":"img-9"})");
    // Without public_path the path is derived from the id, so "img-9" gives "/images/img-9/file".
    // A path in the input wins over the derived one, as the next check shows.
    EXPECT_EQ(upload, (ImageUpload{"img-9", "/images/img-9/file", "application/octet-stream", 0, std::nullopt}));
    EXPECT_EQ(decoded<ImageUpload>(R"({"id":"i","public_path":"/x"})").publicPath, "/x");

    // An absent id and a null one both decode to nullopt, so a lookup without a result is not a
    // decoding error.
    EXPECT_EQ(decoded<FindDMEnvelope>("{}").conversationId, std::nullopt);
    EXPECT_EQ(decoded<FindDMEnvelope>(R"({"conversation_id":null})").conversationId, std::nullopt);
    EXPECT_EQ(decoded<FindDMEnvelope>(R"({"conversation_id":"c"})").conversationId, "c");

    struct Failure {
        const char* name;
        std::string text, expected;
    };
    // The decodeFailure calls run while this array is being built, so the loop merely compares
    // stored text. Expected texts carry the path to the fault, with array positions in brackets: a
    // reaction lacking "mine" inside the first message reads messages.[0].reactions.[0].mine.
    const Failure failures[] = {
        {"conversation type a number", decodeFailure<Conversation>(R"({"id":"c","type":3})"), "type is not String"},
        {"conversation without id", decodeFailure<Conversation>(R"({"type":"dm"})"), "missing id"},
        {"reaction without mine fails the thread",
         decodeFailure<ThreadEnvelope>(R"({"messages":[{"id":"m","reactions":[{"emoji":"x","count":1}]}]})"),
         "missing messages.[0].reactions.[0].mine"},
        {"participant without role", decodeFailure<Participant>(R"({"id":"p","name":"P"})"), "missing role"},
        {"directory member without email", decodeFailure<DirectoryMember>(R"({"id":"p","name":"P"})"), "missing email"},
        {"created envelope empty", decodeFailure<ConversationCreatedEnvelope>("{}"), "missing conversation_id"},
        {"conversations envelope empty", decodeFailure<ConversationsEnvelope>("{}"), "missing conversations"},
        {"participants null", decodeFailure<ParticipantsEnvelope>(R"({"members":null})"),
         "members is null, expected Array"},
        {"image size as text", decodeFailure<ImageUpload>(R"({"id":"i","size_bytes":"4"})"), "size_bytes is not Int"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }
}

TEST(MessageRecords, FullRecordsKeepTheirKeyOrderAndRoundTrip) {
    const Conversation conversation{"c1", "group", "Band", "See you", "Tue", "2024-05-07T10:00:00Z"};
    const Message message{"m1",  "ilko", "u1", "Ana", "https://a.example/a.png", "hi\n/images/i/file",
                          "now", "2024-05-07T10:00:00Z", {{"👍", 2, true}, {"🎧", 1, false}}};
    const Participant participant{"p1", "Ana", "https://a.example/a.png", "owner"};
    const DirectoryMember member{"u2", "Bo", "bo@band.example", "https://a.example/b.png"};
    // The size is the largest signed 64-bit value. Passing it through a double would round it up
    // to 9223372036854775808, which the search for the exact digits further down would catch.
    const ImageUpload upload{"i1", "/images/i1/file", "image/png", 9223372036854775807, "cover.png"};

    struct Case {
        const char* name;
        std::string json, keys;
    };
    // Encoded order is not declaration order: snippet is the fourth field of a conversation but
    // its second key.
    const Case cases[] = {
        {"conversation", encoded(conversation),
         R"(["id","snippet","type","display_name","last_message_at","last_message_at_iso"])"},
        {"message", encoded(message),
         R"(["id","author","content","reactions","user_id","user_name","avatar_url","created_at","created_at_iso"])"},
        {"reaction", encoded(message.reactions[0]), R"(["emoji","count","mine"])"},
        {"participant", encoded(participant), R"(["id","name","role","avatar_url"])"},
        {"directory member", encoded(member), R"(["id","name","email","avatar_url"])"},
        {"image upload", encoded(upload), R"(["id","public_path","content_type","size_bytes","original_filename"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyOrder(c.json), c.keys);
    }
    expectRoundTrip(conversation);
    expectRoundTrip(message);
    expectRoundTrip(participant);
    expectRoundTrip(member);
    expectRoundTrip(upload);
    EXPECT_NE(encoded(upload).find("9223372036854775807"), std::string::npos);

    const auto thread = decoded<ThreadEnvelope>(R"({"messages":[)" + encoded(message) + "]}");
    EXPECT_EQ(thread.messages, std::vector<Message>{message});

    // Reactions compare in order; hashing follows equality.
    Message reordered = message;
    std::swap(reordered.reactions[0], reordered.reactions[1]);
    EXPECT_NE(reordered, message);
    // Inserting the same message twice leaves one element and the reordered copy adds another,
    // giving 2. Equal messages must therefore hash alike.
    const std::unordered_set<Message> messages{message, message, reordered};
    EXPECT_EQ(messages.size(), 2u);
}
