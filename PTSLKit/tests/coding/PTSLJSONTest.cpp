/*
 * Checks how JSON bodies become typed records and go back to text, and how key names change
 * between the camelCase of the C++ members and the snake_case of the wire. The tests hand literal
 * bodies straight to PTSLJSON, so no connection is involved. ErrorRecord and ErrorTypeOrText are
 * local types that give the coder a field with its own toJSON and fromJSON. Failures are told
 * apart by the kind of the PTSLJSONError thrown.
 */
#include "PTSLKit/coding/PTSLJSON.hpp"
#include "PTSLKit/envelope/PTSLCommandErrorType.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/vocabulary/connection/PTSLVersionResponse.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>

using namespace PTSLKit;

namespace {

// An error type that keeps the text received when no case matches it.
struct ErrorTypeOrText {
    std::optional<PTSLCommandErrorType> type;
    std::string text;

    // A matched type wins over the text. Kept text goes out as a JSON string, so an unmatched
    // number 123456 would be written back in quotes.
    nlohmann::json toJSON() const { return type ? enumToJSON(*type) : nlohmann::json(text); }
    static ErrorTypeOrText fromJSON(const nlohmann::json& json, const Support::CodingPath& path) {
        try {
            return {enumFromJSON<PTSLCommandErrorType>(json, path), {}};
        } catch (const PTSLJSONError&) {
            // A string is taken with get because dump would add the JSON quotes; any other kind
            // has no plain text, so its dump is kept.
            return {std::nullopt, json.is_string() ? json.get<std::string>() : json.dump()};
        }
    }
    bool operator==(const ErrorTypeOrText&) const = default;
};

struct ErrorRecord {
    ErrorTypeOrText commandErrorType{};
    std::string commandErrorMessage{};

    // The names use the C++ spelling and the coder derives the wire keys from them. Encoded keys
    // come out sorted, so the message precedes the type whatever the order here.
    static constexpr auto fields() {
        return std::tuple{PTSLField{"commandErrorType", &ErrorRecord::commandErrorType},
                          PTSLField{"commandErrorMessage", &ErrorRecord::commandErrorMessage}};
    }
};

} // namespace

TEST(PTSLJSON, KeysConvertBetweenCamelAndSnakeCase) {
    struct Case {
        const char* from;
        const char* to;
    };
    // A run of capitals is one word, and its last capital starts the next word when a small letter
    // follows: getPTSLVersion splits into get, PTSL and Version.
    const Case toSnake[] = {{"saveOnClose", "save_on_close"},
                            {"fileId", "file_id"},
                            {"versionMinor", "version_minor"},
                            {"isHostReady", "is_host_ready"},
                            {"limit", "limit"},
                            {"signalpathIds", "signalpath_ids"},
                            {"getPTSLVersion", "get_ptsl_version"},
                            {"URLValue", "url_value"},
                            {"pathToAAF", "path_to_aaf"},
                            {"", ""}};
    for (const Case& c : toSnake)
        EXPECT_EQ(PTSLJSON::snakeCase(c.from), c.to) << c.from;
    // Underscores at either end survive, while a double one inside counts as a single separator. A
    // key without underscores is left alone.
    const Case toCamel[] = {{"session_id", "sessionId"},
                            {"session_ID", "sessionId"},
                            {"sessionId", "sessionId"},
                            {"Session_Id", "sessionId"},
                            {"_private_key_", "_privateKey_"},
                            {"a__b", "aB"},
                            {"___", "___"},
                            {"limit", "limit"},
                            {"signalpath_ids", "signalpathIds"},
                            {"", ""}};
    for (const Case& c : toCamel)
        EXPECT_EQ(PTSLJSON::camelCase(c.from), c.to) << c.from;
}

TEST(PTSLJSON, EmptyReplyReadsFromAnyWellFormedJSON) {
    for (const char* body : {"", " \n\t ", "{}", "null", "[]", "5", R"({"anything":[1,2]})"})
        EXPECT_EQ(PTSLJSON::decode<PTSLEmpty>(body), PTSLEmpty{}) << body;
    EXPECT_EQ(PTSLJSON::encode(PTSLEmpty{}), "{}");
    try {
        PTSLJSON::decode<PTSLEmpty>("{");
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        FAIL() << "malformed body read";
    } catch (const PTSLJSONError& error) {
        EXPECT_EQ(error.kind(), PTSLJSONError::Kind::malformed);
    }
}

TEST(PTSLJSON, RecordsWithFieldsNeedAnObject) {
    for (const char* body : {"null", "[]", "5", "\"text\""}) {
        SCOPED_TRACE(body);
        try {
            PTSLJSON::decode<PTSLVersionResponse>(body);
            FAIL() << "read without error";
        } catch (const PTSLJSONError& error) {
            EXPECT_EQ(error.kind(), PTSLJSONError::Kind::wrongType);
            EXPECT_EQ(error.description(), "the body is not an object");
        }
    }
    // Keys absent from the body leave their members at what {} gives.
    EXPECT_EQ(PTSLJSON::decode<PTSLVersionResponse>("\r\n {\"version\":3} \n"),
              (PTSLVersionResponse{3, {}, {}}));
}

TEST(PTSLJSON, FieldsWithACodingOfTheirOwn) {
    const auto known = PTSLJSON::decode<ErrorRecord>(
        R"({"command_error_type":"CEType_PT_NoTrackFound","command_error_message":"no track Kick"})");
    EXPECT_EQ(known.commandErrorType.type, PTSLCommandErrorType::ptNoTrackFound);
    // The CEType_ prefix is accepted on reading but not written, so encoding need not reproduce
    // the received text.
    EXPECT_EQ(PTSLJSON::encode(known),
              R"({"command_error_message":"no track Kick","command_error_type":"PT_NoTrackFound"})");
    const auto unknown =
        PTSLJSON::decode<ErrorRecord>(R"({"command_error_type":"PT_Mystery","command_error_message":""})");
    EXPECT_EQ(unknown.commandErrorType, (ErrorTypeOrText{std::nullopt, "PT_Mystery"}));
    EXPECT_EQ(PTSLJSON::encode(unknown), R"({"command_error_message":"","command_error_type":"PT_Mystery"})");
}
