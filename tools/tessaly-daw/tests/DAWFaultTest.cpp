/*
 * Checks how a fault specification, a string such as "fail@ExportMix#2:TYPE:MESSAGE", is parsed
 * and matched against commands. The first test reads valid strings and asks the resulting fault
 * which commands and which numbered calls it applies to. The second feeds in malformed strings and
 * compares the complete error text, so a change of wording in the parser has to be repeated here.
 */
#include "tools/tessaly-daw/DAWFault.hpp"
#include "tools/tessaly-daw/DAWError.hpp"

#include <gtest/gtest.h>

using namespace TessalyDAW;

TEST(DAWFault, ReadsEverySwitch) {
    // Only the first colon after the type separates; the message keeps its own, as in "disk:
    // full".
    const DAWFault fail = DAWFault::parse("fail@ExportMix:PT_UnknownError:disk: full");
    EXPECT_EQ(fail.kind, DAWFault::Kind::failCommand);
    EXPECT_EQ(fail.command, PTSLKit::PTSLCommand::exportMix);
    EXPECT_EQ(fail.errorType, "PT_UnknownError");
    EXPECT_EQ(fail.message, "disk: full");
    EXPECT_TRUE(fail.appliesTo(PTSLKit::PTSLCommand::exportMix));
    EXPECT_FALSE(fail.appliesTo(PTSLKit::PTSLCommand::import_));

    const DAWFault trailers = DAWFault::parse("trailers-only@GetPTSLVersion:5:not found: 100%");
    EXPECT_EQ(trailers.kind, DAWFault::Kind::trailersOnly);
    EXPECT_EQ(trailers.number, 5);
    EXPECT_EQ(trailers.message, "not found: 100%");
    EXPECT_TRUE(trailers.isWireFault());

    EXPECT_EQ(DAWFault::parse("close-after:3").number, 3);
    // Without an argument the version falls back to 2025.6.0; an argument replaces it.
    EXPECT_EQ(DAWFault::parse("old-version").version, (PTSLKit::PTSLVersion{2025, 6, 0}));
    EXPECT_EQ(DAWFault::parse("old-version:2024.10.1").version, (PTSLKit::PTSLVersion{2024, 10, 1}));
    // A command can be given by number, here 28 for ExportMix, by plain name, or by name with the
    // CId_ prefix. Without any command the fault also applies to a command it never named.
    const DAWFault silent = DAWFault::parse("silent@28");
    EXPECT_TRUE(silent.appliesTo(PTSLKit::PTSLCommand::exportMix));
    EXPECT_TRUE(DAWFault::parse("http503").appliesTo(PTSLKit::PTSLCommand::registerConnection));
    EXPECT_TRUE(DAWFault::parse("compressed@CId_Import").appliesTo(PTSLKit::PTSLCommand::import_));
    EXPECT_FALSE(DAWFault::parse("compressed@CId_Import").appliesTo(PTSLKit::PTSLCommand::exportMix));
    // "#2" picks the second call alone, not every call from the second on.
    const DAWFault second = DAWFault::parse("fail@ExportMix#2:PT_UnknownError:x");
    EXPECT_EQ(second.occurrence, 2);
    EXPECT_FALSE(second.appliesTo(PTSLKit::PTSLCommand::exportMix, 1));
    EXPECT_TRUE(second.appliesTo(PTSLKit::PTSLCommand::exportMix, 2));
    EXPECT_FALSE(second.appliesTo(PTSLKit::PTSLCommand::exportMix, 3));
    EXPECT_FALSE(second.appliesTo(PTSLKit::PTSLCommand::import_, 2));
    // This fault has no "#", so the call number does not matter.
    EXPECT_TRUE(fail.appliesTo(PTSLKit::PTSLCommand::exportMix, 7));
    const DAWFault stop = DAWFault::parse("stop@SetTrackMuteState#2");
    EXPECT_EQ(stop.kind, DAWFault::Kind::stopProcess);
    EXPECT_FALSE(stop.isWireFault());
    EXPECT_FALSE(stop.appliesTo(PTSLKit::PTSLCommand::setTrackMuteState, 1));
    EXPECT_TRUE(stop.appliesTo(PTSLKit::PTSLCommand::setTrackMuteState, 2));
    // No count is stored as nullopt, not as 1, which would limit the fault to the first call.
    EXPECT_EQ(DAWFault::parse("stop@Import").occurrence, std::nullopt);
    for (const char* name : {"stuck-task", "user-input", "two-messages", "truncated"})
        EXPECT_NO_THROW(DAWFault::parse(name)) << name;
}

TEST(DAWFault, RefusesBadSpecsWithAClearText) {
    struct Case {
        const char* spec;
        const char* text;
    };
    // "many" fails as a number, while "-1" is read as one and then refused for its sign, so the
    // two texts differ.
    const Case cases[] = {
        {"explode", "unknown fault 'explode' (tessaly-daw --help lists them)"},
        {"fail:PT_UnknownError:x",
         "fault 'fail:PT_UnknownError:x': name the command, as fail@ExportMix:TYPE:MESSAGE"},
        {"fail@ExportMix", "fault 'fail@ExportMix': no error type"},
        {"close-after:many", "fault 'close-after:many': 'many' is not a whole number"},
        {"close-after:-1", "fault 'close-after:-1': the count is negative"},
        {"silent:5", "fault 'silent:5' takes no argument"},
        {"stop@ExportMix:now", "fault 'stop@ExportMix:now' takes no argument"},
        {"old-version:2025.x", "fault 'old-version:2025.x': '2025.x' is not a version X.Y.Z"},
        {"http503@", "fault 'http503@': no command after '@'"},
        {"http503@Explode", "fault 'http503@Explode': no command 'Explode'"},
        {"fail@ExportMix#0:T", "fault 'fail@ExportMix#0:T': calls are counted from 1"},
        {"fail@ExportMix#x:T", "fault 'fail@ExportMix#x:T': 'x' is not a whole number"},
        {"silent@ExportMix#2", "fault 'silent@ExportMix#2': only fail and stop count calls with '#N'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        // Reaching ADD_FAILURE means the string was accepted. An exception of another type is not
        // caught here and fails the test as well.
        try {
            DAWFault::parse(c.spec);
            ADD_FAILURE() << "accepted";
        } catch (const DAWError& error) {
            EXPECT_EQ(error.description(), c.text);
            EXPECT_EQ(error.kind(), DAWError::Kind::usage);
        }
    }
}
