/*
 * Checks the rules that judge a print against a row of the spec sheet, using made-up measurements
 * so that values can sit exactly on a limit. QCRules::evaluate takes the measurement, the format,
 * the row, a limiter-off flag and an optional reference print. Its verdict holds the reasons for
 * failing and, when the loudness is off target, the gain that would reach it. The last test covers
 * the verdict's JSON form.
 */
#include "core/sheet/QCRules.hpp"

#include "core/documents/DocumentError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TessalyCore;
using ZuzaridiZid::LoudnessMeasurement;
using ZuzaridiZid::WAVFormat;

namespace {

// The gain is a plain subtraction of values given here, so just floating-point error needs room.
constexpr double gainTolerance = 1e-9;

const WAVFormat pcm48{48000, 2, 24, false};

LoudnessMeasurement measured(std::optional<double> lufs, std::optional<double> truePeak,
                             double seconds = 180) {
    LoudnessMeasurement m;
    m.sampleRate = 48000;
    m.channelCount = 2;
    m.durationSeconds = seconds;
    m.integratedLUFS = lufs;
    m.truePeakDBTP = truePeak;
    return m;
}

// Rate, depth and channel count are not set, so the 48000, 24 and 2 in the expected reasons come
// from SpecRow's defaults.
SpecRow streaming() {
    SpecRow row;
    row.id = "streaming-general";
    row.kind = "platform";
    row.integratedLUFS = -14;
    row.truePeakMaxDBTP = -1;
    return row;
}

SpecRow masteringRow() {
    SpecRow row;
    row.id = "mastering-general";
    row.kind = "mastering";
    row.headroomDBTP = -3;
    return row;
}

} // namespace

TEST(QCRules, LoudnessAndTruePeak) {
    struct Case {
        const char* name;
        std::optional<double> lufs, truePeak, tolerance;
        std::vector<std::string> reasons;
        std::optional<double> gain;
    };
    // The suggested gain is the target minus the loudness: -14 minus -15.2 is 1.2. A difference
    // equal to the tolerance passes, so -15.0 is accepted. With a tolerance of 1.25, -12.74 lies
    // 1.26 off and fails; the text shows one decimal, -12.7 and 1.2, while the gain keeps its full
    // value. Silence gets a reason but no gain.
    const Case cases[] = {
        {"too quiet, default tolerance",
         -15.2,
         -3,
         std::nullopt,
         {"-15.2 LUFS, target -14.0 \u00B1 1.0"},
         1.2},
        {"inside the tolerance", -14.9, -3, std::nullopt, {}, std::nullopt},
        {"exactly on the tolerance", -15.0, -3, std::nullopt, {}, std::nullopt},
        {"too loud, row tolerance", -12.74, -3, 1.25, {"-12.7 LUFS, target -14.0 \u00B1 1.2"}, -1.26},
        {"silence",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"no measurable loudness (silence)"},
         std::nullopt},
        {"true peak over",
         -14,
         -0.45,
         std::nullopt,
         {"true peak -0.5 dBTP over the -1.0 ceiling"},
         std::nullopt},
        {"true peak on the ceiling", -14, -1, std::nullopt, {}, std::nullopt},
        {"both fail",
         -10,
         0.3,
         std::nullopt,
         {"-10.0 LUFS, target -14.0 \u00B1 1.0", "true peak 0.3 dBTP over the -1.0 ceiling"},
         -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpecRow row = streaming();
        row.toleranceLU = c.tolerance;
        const QCVerdict verdict =
            QCRules::evaluate(measured(c.lufs, c.truePeak), pcm48, row, false, std::nullopt);
        EXPECT_EQ(verdict.reasons, c.reasons);
        EXPECT_EQ(verdict.pass, c.reasons.empty());
        ASSERT_EQ(verdict.suggestedGainDB.has_value(), c.gain.has_value());
        if (c.gain) {
            EXPECT_NEAR(*verdict.suggestedGainDB, *c.gain, gainTolerance);
        }
    }
}

TEST(QCRules, SilenceWithoutTargetPassesWhenNothingElseFails) {
    SpecRow row = streaming();
    // Silence is a fault against a loudness target; with the target removed there is nothing to
    // miss, and an absent true peak breaks no ceiling.
    row.integratedLUFS.reset();
    EXPECT_EQ(QCRules::evaluate(measured(std::nullopt, std::nullopt), pcm48, row, false, std::nullopt),
              QCVerdict{});
}

TEST(QCRules, MasteringVariantJudgesHeadroomOnly) {
    struct Case {
        const char* name;
        SpecRow row;
        bool limiterOff;
        double truePeak;
        std::vector<std::string> reasons;
    };
    SpecRow targetWithHeadroom = masteringRow();
    targetWithHeadroom.integratedLUFS = -14; // limiter off wins over the loudness target
    SpecRow ceilingOnly = streaming();
    SpecRow neither = streaming();
    neither.truePeakMaxDBTP.reset();
    // The limit is the row's headroom, or its ceiling if it has no headroom and the limiter is
    // off. With neither, even a peak of 2 dBTP passes. A peak equal to the limit passes, and -2.5
    // against -3 does not. The first two cases show that a headroom row is judged this way with or
    // without the flag.
    const Case cases[] = {
        {"limiter-off print over headroom",
         masteringRow(),
         true,
         -2.5,
         {"true peak -2.5 dBTP, the mastering row wants \u2264 -3.0 (headroom)"}},
        {"headroom row without limiter-off flag",
         masteringRow(),
         false,
         -2.5,
         {"true peak -2.5 dBTP, the mastering row wants \u2264 -3.0 (headroom)"}},
        {"on the headroom", masteringRow(), true, -3, {}},
        {"loudness target not judged", targetWithHeadroom, true, -4, {}},
        {"limiter off on a row without headroom uses its ceiling",
         ceilingOnly,
         true,
         -0.5,
         {"true peak -0.5 dBTP, the mastering row wants \u2264 -1.0 (headroom)"}},
        {"no ceiling at all", neither, true, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A loudness of -30 is 16 below the -14 target, so a loudness check that slipped in would
        // add a reason and a gain.
        const QCVerdict verdict =
            QCRules::evaluate(measured(-30, c.truePeak), pcm48, c.row, c.limiterOff, std::nullopt);
        EXPECT_EQ(verdict.reasons, c.reasons);
        EXPECT_EQ(verdict.pass, c.reasons.empty());
        EXPECT_FALSE(verdict.suggestedGainDB);
    }
}

TEST(QCRules, FormatReferenceSilenceAndOvers) {
    struct Case {
        const char* name;
        WAVFormat format;
        double seconds;
        double leadingMs;
        std::int64_t overs;
        std::optional<QCReference> reference;
        std::vector<std::string> reasons;
    };
    const QCReference master{pcm48, 180};
    // One sample more is 1/48000 s, about 0.02 ms, and passes; 0.06 s does not. A float flag alone
    // does not count as a different format, but a different depth does. Silence at the head is
    // allowed up to and including 500 ms. Overs are worded by the print's format: clipped samples
    // for integers, samples at or over full scale for float.
    const Case cases[] = {
        {"clean master", pcm48, 180, 0, 0, std::nullopt, {}},
        {"wrong rate, bits and channels",
         {44100, 1, 16, false},
         180,
         0,
         0,
         std::nullopt,
         {"44100 Hz, the row wants 48000", "16-bit, the row wants 24", "1 channel(s), the row wants 2"}},
        {"one sample longer than the master", pcm48, 180 + 1.0 / 48000, 0, 0, master, {}},
        {"0.06 s longer than the master",
         pcm48,
         180.06,
         0,
         0,
         master,
         {"length 180.06 s, the master is 180.00 s"}},
        {"float flag alone is no format difference", {48000, 2, 24, true}, 180, 0, 0, master, {}},
        {"format differs from the master",
         pcm48,
         180,
         0,
         0,
         QCReference{{48000, 2, 16, false}, 180},
         {"format differs from the master's"}},
        {"500 ms of head silence", pcm48, 180, 500, 0, std::nullopt, {}},
        {"501 ms of head silence", pcm48, 180, 501, 0, std::nullopt, {"501 ms of silence at the head"}},
        {"integer overs", pcm48, 180, 0, 3, std::nullopt, {"3 clipped sample(s)"}},
        {"float overs",
         {48000, 2, 32, true},
         180,
         0,
         3,
         std::nullopt,
         {"32-bit, the row wants 24", "3 sample(s) at or over full scale in a 32-float print"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpecRow row = streaming();
        // On target at -14 and below the ceiling at -2, so the loudness and peak rules stay quiet.
        LoudnessMeasurement m = measured(-14, -2, c.seconds);
        m.leadingSilenceMs = c.leadingMs;
        m.overCount = c.overs;
        const QCVerdict verdict = QCRules::evaluate(m, c.format, row, false, c.reference);
        EXPECT_EQ(verdict.reasons, c.reasons);
        EXPECT_EQ(verdict.pass, c.reasons.empty());
    }
}

TEST(QCVerdict, JSONForm) {
    const QCVerdict failed{false, {"a", "b"}, 1.5};
    EXPECT_EQ(failed.toJSON().dump(), R"({"pass":false,"reasons":["a","b"],"suggestedGainDB":1.5})");
    EXPECT_EQ(QCVerdict::fromJSON(failed.toJSON()), failed);
    // An absent gain leaves its key out on writing, and on reading a null counts as absent too, so
    // both forms give the same verdict.
    EXPECT_EQ(QCVerdict{}.toJSON().dump(), R"({"pass":true,"reasons":[]})");
    EXPECT_EQ(
        QCVerdict::fromJSON(nlohmann::json::parse(R"({"pass":true,"reasons":[],"suggestedGainDB":null})")),
        QCVerdict{});
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"reasons":[]})", "cannot read the quality-check verdict: 'pass' is missing"},
        {R"({"pass":"yes","reasons":[]})",
         "cannot read the quality-check verdict: 'pass' is not true or false"},
        {R"({"pass":true,"reasons":"x"})",
         "cannot read the quality-check verdict: 'reasons' is not an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            // The result is dropped because the call is expected to throw; the message checked
            // below names the key at fault.
            QCVerdict::fromJSON(nlohmann::json::parse(c.json));
            ADD_FAILURE() << "accepted";
        } catch (const DocumentError& error) {
            EXPECT_EQ(error.description(), c.error);
        }
    }
}
