/*
 * Checks how measurements and WAV formats are turned into JSON and read back. Output is compared
 * as exact text, and the same values then go through fromJSON and must compare equal to the
 * originals. Input that breaks a rule, such as a missing member or one of the wrong type, must
 * raise WAVError, in several cases with a message that names the member.
 */
#include "loudness/meter/LoudnessMeasurement.hpp"
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFormat.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzaridiZid;

TEST(MeasurementJSON, WritesPresentFiguresOnlyAndReadsBack) {
    // The initialiser is positional: rate, channels, duration, integrated, momentary, short-term,
    // range, true peak, sample peak, overs, leading and trailing silence. Reordering the struct's
    // fields would silently shift these values.
    LoudnessMeasurement full{48000, 2, 10.5, -14.2, -9.5, -11.25, 6.5, -0.9, -1.1, 3, 120.5, 0};
    LoudnessMeasurement sparse{
        44100, 1, 0.25, std::nullopt, std::nullopt, std::nullopt, std::nullopt, -3.0, -3.5, 0, 0, 0};

    // nlohmann::json keeps keys sorted, hence the alphabetical order. Doubles keep a decimal point
    // when whole (48000.0), while counts print as integers.
    EXPECT_EQ(full.toJSON().dump(),
              R"({"channelCount":2,"durationSeconds":10.5,"integratedLUFS":-14.2,"leadingSilenceMs":120.5,)"
              R"("loudnessRangeLU":6.5,"maxMomentaryLUFS":-9.5,"maxShortTermLUFS":-11.25,"overCount":3,)"
              R"("samplePeakDBFS":-1.1,"sampleRate":48000.0,"trailingSilenceMs":0.0,"truePeakDBTP":-0.9})");
    EXPECT_EQ(sparse.toJSON().dump(),
              R"({"channelCount":1,"durationSeconds":0.25,"leadingSilenceMs":0.0,"overCount":0,)"
              R"("samplePeakDBFS":-3.5,"sampleRate":44100.0,"trailingSilenceMs":0.0,"truePeakDBTP":-3.0})");
    for (const LoudnessMeasurement& m : {full, sparse}) {
        EXPECT_EQ(LoudnessMeasurement::fromJSON(nlohmann::json::parse(m.toJSON().dump())), m);
    }
}

TEST(MeasurementJSON, NullOptionalReadsAsAbsentAndRequiredMembersAreNamed) {
    nlohmann::json json = LoudnessMeasurement{48000, 2, 1, -20.0, {}, {}, {}, {}, {}, 0, 0, 0}.toJSON();
    // The null stays in the base object for the cases below. It is accepted here, so a later
    // refusal can come only from the change a case makes.
    json["integratedLUFS"] = nullptr;
    EXPECT_EQ(LoudnessMeasurement::fromJSON(json).integratedLUFS, std::nullopt);

    struct Case {
        const char* name;
        nlohmann::json change;
        const char* text;
    };
    // In a change, null means "remove this member" and any other value replaces it.
    const Case cases[] = {
        {"missing overCount", {{"overCount", nullptr}}, "'overCount' is missing"},
        {"fractional channelCount", {{"channelCount", 2.5}}, "'channelCount' is not an integer"},
        {"text figure", {{"truePeakDBTP", "-1"}}, "'truePeakDBTP' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json broken = json;
        for (auto& [key, value] : c.change.items()) {
            if (value.is_null())
                broken.erase(key);
            else
                broken[key] = value;
        }
        // EXPECT_THROW could check only the type; catching the error by hand lets its kind and
        // text be compared too.
        try {
            LoudnessMeasurement::fromJSON(broken);
            ADD_FAILURE() << "accepted";
        } catch (const WAVError& error) {
            EXPECT_EQ(error.kind(), WAVError::Kind::json);
            EXPECT_EQ(error.description(), c.text);
        }
    }
    // A document that is not an object must also give WAVError rather than an exception from the
    // JSON library.
    EXPECT_THROW(LoudnessMeasurement::fromJSON(nlohmann::json::array()), WAVError);
}

TEST(FormatJSON, AllFourMembersAreWrittenAndRequired) {
    const WAVFormat format{96000, 6, 24, false};
    EXPECT_EQ(format.toJSON().dump(), R"({"bitDepth":24,"channels":6,"isFloat":false,"sampleRate":96000})");
    EXPECT_EQ(WAVFormat::fromJSON(format.toJSON()), format);

    nlohmann::json noFloat = format.toJSON();
    noFloat.erase("isFloat");
    try {
        WAVFormat::fromJSON(noFloat);
        ADD_FAILURE() << "accepted";
    } catch (const WAVError& error) {
        EXPECT_EQ(error.description(), "'isFloat' is missing");
    }
    nlohmann::json numericFlag = format.toJSON();
    // A number is not taken as a flag, even 0, which C++ would convert to false.
    numericFlag["isFloat"] = 0;
    EXPECT_THROW(WAVFormat::fromJSON(numericFlag), WAVError);
}
