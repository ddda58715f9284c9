/*
 * Checks in detail how commands, task statuses and error types are read from JSON and written
 * back. A value goes through enumFromJSON, which yields a case or throws PTSLJSONError, and the
 * two helpers turn that exception into a text or a kind that can be compared. Unknown values and
 * values of the wrong type are kept apart, since they fail with different kinds.
 */
#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/envelope/PTSLCommandErrorType.hpp"
#include "PTSLKit/coding/PTSLJSONError.hpp"
#include "PTSLKit/vocabulary/common/PTSLTaskStatus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

using namespace PTSLKit;
using nlohmann::json;

namespace {

// Returns the text of the error. A successful read gives a fixed sentence instead, which matches
// none of the expected messages and so fails the caller's comparison.
template <PTSLEnum E> std::string readError(const json& value) {
    try {
        enumFromJSON<E>(value);
    } catch (const PTSLJSONError& error) {
        return error.description();
    }
    return "read without error";
}

template <PTSLEnum E> PTSLJSONError::Kind readErrorKind(const json& value) {
    try {
        enumFromJSON<E>(value);
    } catch (const PTSLJSONError& error) {
        return error.kind();
    }
    // A Kind has no spare value for success, so the failure is recorded here. ADD_FAILURE also
    // works in a function that returns a value, while the fatal macros need a void one.
    ADD_FAILURE() << "read without error";
    // Only satisfies the return type; no test here expects this kind.
    return PTSLJSONError::Kind::malformed;
}

} // namespace

TEST(PTSLEnum, CommandsReadFromNamesNumbersAndDecimalTexts) {
    struct Case {
        const char* name;
        json input;
        PTSLCommand expected;
    };
    // Decimal texts may carry a sign or leading zeros, so "+12" and "012" are 12 and "-0" is 0,
    // the id of createSession. A JSON float is accepted when it is integral, as 12.0 is.
    const Case cases[] = {
        {"number", 12, PTSLCommand::getTaskStatus},
        {"integral float", 12.0, PTSLCommand::getTaskStatus},
        {"decimal text", "12", PTSLCommand::getTaskStatus},
        {"plus sign", "+12", PTSLCommand::getTaskStatus},
        {"leading zero", "012", PTSLCommand::getTaskStatus},
        {"minus zero", "-0", PTSLCommand::createSession},
        {"canonical", "CreateSession", PTSLCommand::createSession},
        {"prefixed", "CId_CreateSession", PTSLCommand::createSession},
        {"before the gap", 59, PTSLCommand::getTransportState},
        {"after the gap", 61, PTSLCommand::clearMemoryLocation},
        {"import", "Import", PTSLCommand::import_},
        {"prefixed import", "CId_Import", PTSLCommand::import_},
        {"late command prefixed", "CId_GetClipList", PTSLCommand::getClipList},
        {"late command number", 125, PTSLCommand::getClipList},
        {"late command decimal", "125", PTSLCommand::getClipList},
        {"export mix", "ExportMix", PTSLCommand::exportMix},
        {"export mix prefixed", "CId_ExportMix", PTSLCommand::exportMix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enumFromJSON<PTSLCommand>(c.input), c.expected);
    }
}

TEST(PTSLEnum, UnknownCommandsFailWithTheExactTexts) {
    struct Case {
        const char* name;
        json input;
        const char* message;
    };
    // The message says "number" for JSON numbers and "name" for texts, even texts made of digits:
    // 60 and "60" fail with different words. The text is quoted unchanged, so a leading blank
    // shows as two blanks. The twenty digits are 2 to the power of 64, too large for a 64-bit
    // integer.
    const Case cases[] = {
        {"no command has id 60", 60, "unknown PTSLCommand number 60"},
        {"60 as text", "60", "unknown PTSLCommand name 60"},
        {"lower-case initial", "createSession", "unknown PTSLCommand name createSession"},
        {"bare late name", "GetClipList", "unknown PTSLCommand name GetClipList"},
        {"blank around a name", " CreateSession", "unknown PTSLCommand name  CreateSession"},
        {"blank after a number", "12 ", "unknown PTSLCommand name 12 "},
        {"empty text", "", "unknown PTSLCommand name "},
        {"twenty digits", "18446744073709551616", "unknown PTSLCommand name 18446744073709551616"},
        {"negative number", -1, "unknown PTSLCommand number -1"},
        {"above the last id", 160, "unknown PTSLCommand number 160"},
        {"fraction", "12.0", "unknown PTSLCommand name 12.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError<PTSLCommand>(c.input), c.message);
        EXPECT_EQ(readErrorKind<PTSLCommand>(c.input), PTSLJSONError::Kind::unknownValue);
    }
}

TEST(PTSLEnum, ValuesThatAreNeitherTextNorIntegerFailAsWrongType) {
    // The last two are whole numbers but lie outside the signed 64-bit range, so they count as no
    // integer rather than as an unknown command. Booleans are not taken for 0 or 1.
    const json inputs[] = {nullptr, true, json::array(), json::object(), 12.5, 1e30, 18446744073709551615u};
    for (const json& input : inputs) {
        SCOPED_TRACE(input.dump());
        EXPECT_EQ(readErrorKind<PTSLCommand>(input), PTSLJSONError::Kind::wrongType);
        EXPECT_EQ(readError<PTSLCommand>(input), "the body is not an integer");
    }
}

TEST(PTSLEnum, CommandsAreWrittenByCanonicalNameWithoutPrefix) {
    EXPECT_EQ(enumToJSON(PTSLCommand::getTaskStatus), json("GetTaskStatus"));
    EXPECT_EQ(jsonName(PTSLCommand::import_), "Import");
    // Reading and writing are not symmetric here: the bare name that is written would be refused
    // on reading.
    EXPECT_EQ(jsonName(enumFromJSON<PTSLCommand>("CId_GetClipList")), "GetClipList");
    EXPECT_EQ(jsonName(PTSLCommand::getExportMixSourceList), "GetExportMixSourceList");
    // An id without a case is written as its digits instead of failing.
    EXPECT_EQ(jsonName(static_cast<PTSLCommand>(60)), "60");
    EXPECT_EQ(rawValue(PTSLCommand::registerConnection), 70);
    EXPECT_EQ(rawValue(PTSLCommand::setTrackMuteState), 85);
    EXPECT_EQ(enumFromRaw<PTSLCommand>(60), std::nullopt);
    EXPECT_EQ(enumFromRaw<PTSLCommand>(-1), std::nullopt);
    EXPECT_EQ(enumFromRaw<PTSLCommand>(160), std::nullopt);
    EXPECT_EQ(enumFromRaw<PTSLCommand>(159), PTSLCommand::writeSelectedTranscriptionToJSONFile);
    const auto commands = allCases<PTSLCommand>();
    // Ids 0 to 159 are 160 numbers, less the unused 60.
    ASSERT_EQ(commands.size(), 159u);
    EXPECT_EQ(commands.front(), PTSLCommand::createSession);
    EXPECT_EQ(commands.back(), PTSLCommand::writeSelectedTranscriptionToJSONFile);
    // The highest id, 159, fits one byte only if it is unsigned, and ids above 255 would need a
    // wider type.
    static_assert(sizeof(PTSLCommand) == 1);
}

TEST(PTSLEnum, TaskStatusesAndErrorTypes) {
    EXPECT_EQ(jsonName(PTSLTaskStatus::completed), "Completed");
    // The elements are wrapped in json because a braced list in a range-for needs one common type.
    for (const json& input : {json("Completed"), json("TStatus_Completed"), json(3), json("3")})
        EXPECT_EQ(enumFromJSON<PTSLTaskStatus>(input), PTSLTaskStatus::completed);
    EXPECT_EQ(readError<PTSLTaskStatus>(8), "unknown PTSLTaskStatus number 8");
    EXPECT_EQ(readError<PTSLTaskStatus>("queued"), "unknown PTSLTaskStatus name queued");

    for (const json& input : {json("PT_HostIsBusy"), json("CEType_PT_HostIsBusy"), json(138), json("138")})
        EXPECT_EQ(enumFromJSON<PTSLCommandErrorType>(input), PTSLCommandErrorType::ptHostIsBusy);
    EXPECT_EQ(jsonName(PTSLCommandErrorType::ptHostIsBusy), "PT_HostIsBusy");
    EXPECT_EQ(jsonName(PTSLCommandErrorType::ptNoTrackFound), "PT_NoTrackFound");
    // Some cases have a single accepted spelling. This prefixed one is refused although its number
    // 4 reads, and for 139 it is the unprefixed one that is refused.
    EXPECT_EQ(readError<PTSLCommandErrorType>("CEType_OS_FilePathLocation"),
              "unknown PTSLCommandErrorType name CEType_OS_FilePathLocation");
    EXPECT_EQ(enumFromJSON<PTSLCommandErrorType>(4), PTSLCommandErrorType::osFilePathLocation);
    EXPECT_EQ(readError<PTSLCommandErrorType>("PT_DeprecatedParameter"),
              "unknown PTSLCommandErrorType name PT_DeprecatedParameter");
    EXPECT_EQ(enumFromJSON<PTSLCommandErrorType>(139), PTSLCommandErrorType::ceTypePTDeprecatedParameter);
    EXPECT_EQ(jsonName(PTSLCommandErrorType::ceTypePTDeprecatedParameter), "CEType_PT_DeprecatedParameter");
    // 12 and 142 are the first numbers after the runs 0 to 11 and 100 to 141.
    EXPECT_EQ(readError<PTSLCommandErrorType>(12), "unknown PTSLCommandErrorType number 12");
    EXPECT_EQ(readError<PTSLCommandErrorType>(142), "unknown PTSLCommandErrorType number 142");
    EXPECT_EQ(enumFromJSON<PTSLCommandErrorType>(200), PTSLCommandErrorType::ptInfo);
    EXPECT_EQ(enumFromJSON<PTSLCommandErrorType>(501), PTSLCommandErrorType::sdkGrpcGeneric);
    const auto types = allCases<PTSLCommandErrorType>();
    ASSERT_EQ(types.size(), 59u);
    EXPECT_EQ(types.front(), PTSLCommandErrorType::osWritePermissions);
    EXPECT_EQ(types.back(), PTSLCommandErrorType::sdkGrpcGeneric);
}
