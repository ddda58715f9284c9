/*
 * Checks how command errors sent by the server are read, written and put into words, from a single
 * entry through the list in a response to the PTSLError a caller sees. Entries are read leniently:
 * fields of an unexpected kind fall back to defaults, and just an entry that is no object is
 * refused. The list around them is strict and must be present. The tests are tables of literal
 * input with the exact value or text expected, so changing a message means changing its row here.
 */
#include "PTSLKit/client/PTSLError.hpp"
#include "PTSLKit/envelope/PTSLCommandError.hpp"
#include "PTSLKit/coding/PTSLJSONError.hpp"
#include "PTSLKit/envelope/PTSLResponseError.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

using namespace PTSLKit;
using SupportTest::expectThrowsExactly;

namespace {

// A count of zero or less gives an empty string.
std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(PTSLCommandError, ReadsEveryShapeOfEntryWithoutFailing) {
    struct Case {
        const char* name;
        const char* entry;
        // The braces fill, in order, the matched type, the raw text of an unmatched one, the
        // message and the warning flag.
        PTSLCommandError expected;
        // What description() must return: the type's name, else the raw text, else "?", followed
        // by a colon and the message when there is one.
        const char* text;
    };
    // A type may arrive as a name, a number or a number in text, so 1 and "100" both find their
    // case. An unmatched value is kept as text in the second member, while a boolean or null
    // leaves both members unset.
    const Case cases[] = {
        {"known name",
         R"({"commandErrorType":"PT_UnknownError","commandErrorMessage":"m","isWarning":true})",
         {PTSLCommandErrorType::ptUnknownError, std::nullopt, "m", true},
         "PT_UnknownError: m"},
        {"known number",
         R"({"commandErrorType":1})",
         {PTSLCommandErrorType::osErrorCode, std::nullopt, "", false},
         "OS_ErrorCode"},
        {"known decimal text",
         R"({"commandErrorType":"100"})",
         {PTSLCommandErrorType::ptUnknownError, std::nullopt, "", false},
         "PT_UnknownError"},
        {"unknown number",
         R"({"commandErrorType":123456,"commandErrorMessage":"x"})",
         {std::nullopt, "123456", "x", false},
         "123456: x"},
        {"unknown name kept unchanged",
         R"({"commandErrorType":"Disk On Fire"})",
         {std::nullopt, "Disk On Fire", "", false},
         "Disk On Fire"},
        {"no keys at all", R"({})", {}, "?"},
        {"wrong kinds fall back",
         R"({"commandErrorType":true,"commandErrorMessage":5,"isWarning":"yes"})",
         {},
         "?"},
        {"null type",
         R"({"commandErrorType":null,"commandErrorMessage":"m"})",
         {std::nullopt, std::nullopt, "m", false},
         "?: m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PTSLCommandError error = PTSLCommandError::fromJSON(nlohmann::json::parse(c.entry));
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(error.description(), c.text);
    }
    // The leniency covers the fields alone: an entry that is an array has no keys to read, so it
    // throws.
    expectThrowsExactly<PTSLJSONError>([] { PTSLCommandError::fromJSON(nlohmann::json::array()); },
                                       PTSLJSONError::Kind::wrongType, "a command error is not an object");
}

TEST(PTSLCommandError, WritesTheTypeByNameRawOrUnknown) {
    // With neither a type nor raw text, the entry is written as PT_UnknownError, although its
    // description says "?".
    EXPECT_EQ(PTSLCommandError{}.toJSON().dump(),
              R"({"commandErrorMessage":"","commandErrorType":"PT_UnknownError","isWarning":false})");
    EXPECT_EQ((PTSLCommandError{std::nullopt, "77", "m", true}).toJSON().dump(),
              R"({"commandErrorMessage":"m","commandErrorType":"77","isWarning":true})");
    // A matched type survives the round trip because it is written by name and read back by the
    // same name.
    const PTSLCommandError known{PTSLCommandErrorType::osDiskSpace, std::nullopt, "full", false};
    EXPECT_EQ(PTSLCommandError::fromJSON(known.toJSON()), known);
}

TEST(PTSLResponseError, ReadsTheServersSnakeCaseKeysAndRoundTrips) {
    const PTSLResponseError read = PTSLResponseError::decode(
        R"( {"errors":[{"command_error_type":"OS_DiskSpace","command_error_message":"full","is_warning":true},{}]} )");
    // This has to stop the test on a mismatch, since the lines below index both entries.
    ASSERT_EQ(read.errors.size(), 2u);
    EXPECT_EQ(read.errors[0],
              (PTSLCommandError{PTSLCommandErrorType::osDiskSpace, std::nullopt, "full", true}));
    EXPECT_EQ(read.errors[1], PTSLCommandError{});
    // The adjacent literals join into one line of JSON. The second entry, read from {}, now
    // carries PT_UnknownError.
    EXPECT_EQ(read.encode(),
              R"({"errors":[{"command_error_message":"full","command_error_type":"OS_DiskSpace",)"
              R"("is_warning":true},{"command_error_message":"","command_error_type":"PT_UnknownError",)"
              R"("is_warning":false}]})");
    // Just the first entry is compared: the second comes back with its type set to ptUnknownError,
    // which no longer equals the empty entry it was read from.
    EXPECT_EQ(PTSLResponseError::decode(read.encode()).errors[0], read.errors[0]);

    struct Case {
        const char* text;
        PTSLJSONError::Kind kind;
        const char* description;
    };
    // An empty body is treated like {}, so both lack the key. A key of the wrong kind shares their
    // description but not their kind, hence the check of both. The parse error text comes from
    // nlohmann::json and may change with that library.
    const Case bad[] = {
        {"", PTSLJSONError::Kind::missingKey, "'errors' is missing or not a list"},
        {"{}", PTSLJSONError::Kind::missingKey, "'errors' is missing or not a list"},
        {R"({"errors":{}})", PTSLJSONError::Kind::wrongType, "'errors' is missing or not a list"},
        {R"({"errors":[1]})", PTSLJSONError::Kind::wrongType, "a command error is not an object"},
        {"not json", PTSLJSONError::Kind::malformed,
         "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while "
         "parsing value - invalid literal; last read: 'no'"},
        {"[]", PTSLJSONError::Kind::wrongType, "the error JSON is not an object"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        expectThrowsExactly<PTSLJSONError>([&] { PTSLResponseError::decode(c.text); }, c.kind, c.description);
    }
}

TEST(PTSLError, DescribesEveryCase) {
    // Each piece takes three bytes in UTF-8, so the body has 1500 bytes and 1000 code points. A
    // cut that counted code points would keep 100 pieces instead of 200.
    const std::string body500 = repeated("e\u0301", 500); // one grapheme, two code points each
    const std::string first200 = repeated("e\u0301", 200);
    // Carried as an exception_ptr, whose what() supplies the text; the 42 in the table is no
    // std::exception and yields "unknown error".
    const auto underlying = std::make_exception_ptr(std::runtime_error("connection refused"));
    struct Case {
        const char* name;
        PTSLError error;
        std::string text;
    };
    // Several errors are joined with "; " and warnings are not filtered out. An empty body drops
    // the colon from a bad response, but a decode error keeps its dash and trailing space.
    const Case cases[] = {
        {"transport", PTSLError::transport(underlying), "connection refused"},
        {"transport without a standard error", PTSLError::transport(std::make_exception_ptr(42)),
         "unknown error"},
        {"command without a reason",
         PTSLError::command(PTSLCommand::exportMix,
                            {PTSLCommandError{.commandErrorMessage = "failed without a reason"}}),
         "ExportMix failed: ?: failed without a reason"},
        {"command with an empty list", PTSLError::command(PTSLCommand::exportMix, {}), "ExportMix failed: "},
        {"command with two errors, a warning among them",
         PTSLError::command(PTSLCommand::setTrackMuteState,
                            {{PTSLCommandErrorType::ptUnknownError, std::nullopt, "no track", true},
                             {std::nullopt, "9999", "", false}}),
         "SetTrackMuteState failed: PT_UnknownError: no track; 9999"},
        {"bad response with a body",
         PTSLError::badResponse(PTSLCommand::exportMix, PTSLTaskStatus::inProgress, "{}"),
         "ExportMix answered InProgress: {}"},
        {"bad response without a body",
         PTSLError::badResponse(PTSLCommand::exportMix, PTSLTaskStatus::waitingForUserInput, ""),
         "ExportMix answered WaitingForUserInput"},
        {"bad response cut at 200 graphemes",
         PTSLError::badResponse(PTSLCommand::exportMix, PTSLTaskStatus::queued, body500),
         "ExportMix answered Queued: " + first200},
        {"never finished",
         PTSLError::badResponse(PTSLCommand::exportMix, PTSLTaskStatus::inProgress,
                                "task T-7 never finished"),
         "ExportMix answered InProgress: task T-7 never finished"},
        {"decode with an empty body", PTSLError::decode(PTSLCommand::getTrackList, underlying, ""),
         "GetTrackList: cannot read the answer (connection refused) \u2014 "},
        {"decode cut at 200 graphemes", PTSLError::decode(PTSLCommand::getTrackList, underlying, body500),
         "GetTrackList: cannot read the answer (connection refused) \u2014 " + first200},
        {"version too old", PTSLError::versionTooOld({2025, 6, 0}, {2025, 10, 0}),
         "Pro Tools speaks 2025.6.0; Tessaly needs PTSL 2025.10.0 (Pro Tools 2025.10) or newer"},
        {"not connected", PTSLError::notConnected(), "not connected to Pro Tools"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.description(), c.text);
        // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(c.error.what(), c.text.c_str());
    }
    // The cut is for the reader only: the payload keeps the whole body.
    EXPECT_EQ(PTSLError::decode(PTSLCommand::getTrackList, underlying, body500).text(), body500);
}
