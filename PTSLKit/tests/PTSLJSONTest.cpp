/*
 * Checks how PTSL bodies are read and written as JSON: the renaming of keys between camel and
 * snake case, and what a record without fields accepts compared with one that has fields. The
 * renaming runs over tables of pairs, and the source key is printed on a mismatch. Decoding
 * failures are told apart by the kind the error carries.
 */
#include "PTSLKit/PTSLJSON.hpp"
#include "PTSLKit/PTSLEmpty.hpp"
#include "PTSLKit/PTSLVersionResponse.hpp"

#include <gtest/gtest.h>

using namespace PTSLKit;

TEST(PTSLJSON, KeysConvertBetweenCamelAndSnakeCase) {
    struct Case {
        const char* from;
        const char* to;
    };
    // A run of capitals counts as one word, and its last capital opens the next word when a small
    // letter follows: getPTSLVersion splits into get, ptsl and version, URLValue into url and
    // value.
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
    // Underscores at either end stay, while those between words go, however many there are: a__b
    // gives aB. A key of underscores alone has no word to join and stays as it is. Acronyms do not
    // come back, since session_ID gives sessionId.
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
    // A plain throw check would not do here, as the kind has to be malformed rather than
    // wrongType.
    try {
        PTSLJSON::decode<PTSLEmpty>("{");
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
    EXPECT_EQ(PTSLJSON::decode<PTSLVersionResponse>("\r\n {\"version\":3} \n"),
              (PTSLVersionResponse{3, {}, {}}));
}
