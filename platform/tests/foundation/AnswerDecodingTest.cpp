/*
 * Checks how decodeAnswer turns a response body into a typed value and how it words its failures.
 * The small records below describe their JSON keys in fields(), and the tests feed them bodies
 * that fit or break that description. failureOf collects the error text, so that the tables need
 * to list only a body and the expected words.
 */
#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/KeloTokens.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace KeloAPIKit {
namespace AnswerDecodingTests {

struct Item {
    std::string id;
    // An optional member accepts both a missing key and null, but a value of the wrong type still
    // fails.
    std::optional<std::string> title;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &Item::id}, Support::Field{"title", &Item::title}};
    }
};

struct Owner {
    std::string name;
    static constexpr auto fields() { return std::tuple{Support::Field{"name", &Owner::name}}; }
};

struct Page {
    std::string name;
    std::int64_t expiresAt = 0;
    std::vector<Item> items;
    std::optional<Owner> owner;
    // The key may differ from the member name, as with expires_at. Items is marked as defaulted,
    // so leaving it out gives an empty list, while {} in its place is still an error.
    static constexpr auto fields() {
        return std::tuple{Support::Field{"name", &Page::name}, Support::Field{"expires_at", &Page::expiresAt},
                          Support::Field{"items", &Page::items, Support::Presence::defaulted},
                          Support::Field{"owner", &Page::owner}};
    }
};

// A value whose own coding fails with something that is not a decoding failure.
struct Fussy {
    nlohmann::json toJSON() const { return nullptr; }
    static Fussy fromJSON(const nlohmann::json&, const Support::CodingPath&) { throw std::runtime_error("fussy"); }
};

template <typename T> std::string failureOf(std::string_view body) {
    try {
        (void)decodeAnswer<T>(body);
    } catch (const KeloError& error) {
        // These two checks run for every captured failure, so each table row also covers the kind
        // and the fixed start of the description.
        EXPECT_EQ(error.kind(), KeloError::Kind::decoding);
        EXPECT_EQ(error.description(), "Could not read the server's answer: " + error.text());
        return error.text();
    }
    // Reached only when decoding succeeded, which is itself a test failure.
    ADD_FAILURE() << "decoded " << body;
    return {};
}

TEST(AnswerDecodingTest, DecodingTextsNameThePath) {
    // Indexes count from zero, so [2] is the third item, the one without an id. A missing key and
    // a null have different texts, and 1.5 or "1" is not converted to an integer. At the top level
    // the path is empty, which is why that text starts with a space.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":"n","expires_at":1,"items":[{"id":"a"},{"id":"b"},{"title":"c"}]})", "missing items.[2].id"},
        {R"({"name":5,"expires_at":1})", "name is not String"},
        {R"({"name":"n","expires_at":null})", "expires_at is null, expected Int"},
        {R"({"name":"n"})", "missing expires_at"},
        {R"({"name":"n","expires_at":1.5})", "expires_at is not Int"},
        {R"({"name":"n","expires_at":"1"})", "expires_at is not Int"},
        {R"({"name":"n","expires_at":1,"items":{}})", "items is not Array"},
        {R"({"name":"n","expires_at":1,"items":[{"id":"a","title":7}]})", "items.[0].title is not String"},
        {R"({"name":"n","expires_at":1,"owner":{"name":null}})", "owner.name is null, expected String"},
        {R"({"name":"n","expires_at":1,"owner":{}})", "missing owner.name"},
        {R"([])", " is not Dictionary"},
    };
    for (const auto& [body, text] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(failureOf<Page>(body), text);
    }
    EXPECT_EQ(failureOf<std::string>("5"), " is not String");
    // A null at the top level reads as a wrong type, unlike a null in a field, which is reported
    // as null.
    EXPECT_EQ(failureOf<std::int64_t>("null"), " is not Int");
    EXPECT_EQ(failureOf<std::vector<Item>>(R"([{"id":"a"},{"id":1}])"), "[1].id is not String");
}

TEST(AnswerDecodingTest, ReadsAWholeRecordAndIgnoresUnknownKeys) {
    const Page page = decodeAnswer<Page>(
        R"({"name":"n","expires_at":1700000000,"items":[{"id":"a","title":null},{"id":"b","title":"B"}],"extra":[1]})");
    EXPECT_EQ(page.name, "n");
    EXPECT_EQ(page.expiresAt, 1700000000);
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].title, std::nullopt);
    EXPECT_EQ(page.items[1].title, "B");
    EXPECT_FALSE(page.owner);
}

TEST(AnswerDecodingTest, EmptyResponseTakesAnyJSONAndAnEmptyBody) {
    // The empty body is accepted only for this type; the next test expects KeloTokens to fail on
    // the same input.
    for (const char* body : {"", "null", "{}", "[1,2]", "\"text\"", "0", "true", R"({"ok":false})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(decodeAnswer<EmptyResponse>(body), EmptyResponse{});
    }
    // Not JSON at all fails even when nothing would be read from it.
    EXPECT_FALSE(failureOf<EmptyResponse>("nope").empty());
}

TEST(AnswerDecodingTest, BodyThatIsNotJSONFailsWithTheReadersWords) {
    for (const char* body : {"", "{", "<html>", "\xFF"}) {
        SCOPED_TRACE(body);
        const std::string text = failureOf<KeloTokens>(body);
        // Only the word JSON is required, because the rest of the message is the reader's own.
        EXPECT_NE(text.find("JSON"), std::string::npos) << text;
    }
}

TEST(AnswerDecodingTest, OtherFailuresOfARecordsOwnCodingPassThrough) {
    // The body is valid JSON, so the exception comes from fromJSON and must not be turned into a
    // KeloError.
    EXPECT_THROW((void)decodeAnswer<Fussy>("1"), std::runtime_error);
}

} // namespace AnswerDecodingTests
} // namespace KeloAPIKit
