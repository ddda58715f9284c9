// The quality check on prints written as WAV files and measured by the loudness module, as
// the print pipeline runs it.

#include "core/sheet/QCRules.hpp"
#include "core/recipes/Shipped.hpp"
#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/wav/WAVFile.hpp"

#include "support/testing/ScratchFolder.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace TessalyCore;
using ZuzaridiZid::AudioBuffer;
using ZuzaridiZid::LoudnessMeter;
using ZuzaridiZid::WAVFile;
using ZuzaridiZid::WAVFormat;

namespace QCMeasuredPrintTests {

constexpr double rate = 48000;
constexpr double gainTolerance = 0.05; // dB; a 997 Hz sine measures within hundredths of its level

// A stereo 997 Hz sine whose integrated loudness is `lufs` (0 LUFS at full-scale amplitude on
// both channels), after `silenceSeconds` of digital silence.
AudioBuffer sine(double lufs, double seconds, double silenceSeconds = 0) {
    // A level of -14 gives an amplitude of about 0.2, and -20 gives 0.1.
    const double amplitude = std::pow(10.0, lufs / 20.0);
    const auto silent = static_cast<std::size_t>(silenceSeconds * rate);
    // Rounded, so 3.06 s gives exactly 146,880 samples and the length check is not fed a stray
    // one.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<double> samples(silent + frames, 0.0);
    for (std::size_t i = 0; i < frames; ++i)
        samples[silent + i] =
            amplitude * std::sin(2 * std::numbers::pi * 997.0 * static_cast<double>(i) / rate);
    return {rate, {samples, samples}};
}

struct Print {
    ZuzaridiZid::LoudnessMeasurement measurement;
    WAVFormat format;
};

// The print goes through a real file, so the format judged later is the one read back from it, not
// the one asked for. `name` becomes part of the path and must hold no slash.
Print printAndMeasure(const AudioBuffer& buffer, const WAVFormat& format, const std::string& name) {
    const SupportTest::ScratchFolder folder;
    const auto path = folder / (name + ".wav");
    WAVFile::write(buffer, format, path);
    const auto measured = LoudnessMeter::measureFile(path);
    return {measured.measurement, measured.format};
}

const WAVFormat pcm24{48000, 2, 24, false};


TEST(QCMeasuredPrint, VersionsOfOneSongAgainstTheSeededRows) {
    const SpecSheet sheet = Shipped::starterSpecSheet("Ana");
    // Both lookups are dereferenced at once, so the shipped sheet has to hold these two ids.
    const SpecRow streaming = *sheet.row("streaming-general");
    const SpecRow mastering = *sheet.row("mastering-general");

    const Print master = printAndMeasure(sine(-14, 3), pcm24, "master");
    ASSERT_TRUE(master.measurement.integratedLUFS);
    EXPECT_NEAR(*master.measurement.integratedLUFS, -14, gainTolerance);
    // The master has to pass by itself first; otherwise the reasons below could stem from the tone
    // and not from what each case changes.
    EXPECT_EQ(QCRules::evaluate(master.measurement, master.format, streaming, false, std::nullopt),
              QCVerdict{});
    const QCReference reference{master.format, master.measurement.durationSeconds};

    struct Case {
        const char* name;
        AudioBuffer buffer;
        WAVFormat format;
        // Refers to one of the two rows above, which must outlive the cases.
        const SpecRow& row;
        bool limiterOff;
        std::vector<std::string> reasons;
        std::optional<double> gain;
    };
    AudioBuffer clipped = sine(-14, 3);
    // 24-bit integers cannot hold -1.01, so these three samples are written at full scale: the
    // peak reads 0.0 dBTP and three samples count as clipped.
    for (int i : {1000, 2000, 3000})
        clipped.channels[0][static_cast<std::size_t>(i)] = -1.01;
    AudioBuffer hot = sine(-14, 3);
    // A float file keeps 1.5, and 20 log10(1.5) is 3.5, the true peak the case expects.
    for (int i : {10, 20})
        hot.channels[1][static_cast<std::size_t>(i)] = 1.5;
    // One change can break several rules: a 16-bit stem misses both the row's depth and the
    // master's format. The late start has 0.6 s of silence and 2.4 s of tone, so its length still
    // matches the master's 3 s. The quiet print lies 6 dB under -14, hence the gain of 6.
    const Case cases[] = {
        {"quiet instrumental",
         sine(-20, 3),
         pcm24,
         streaming,
         false,
         {"-20.0 LUFS, target -14.0 \u00B1 1.0"},
         6.0},
        {"limiter-off print too hot for mastering",
         sine(-0.9, 3),
         pcm24,
         mastering,
         true,
         {"true peak -0.9 dBTP, the mastering row wants \u2264 -3.0 (headroom)"},
         std::nullopt},
        {"limiter-off print with headroom", sine(-6, 3), pcm24, mastering, true, {}, std::nullopt},
        {"TV mix 0.06 s longer",
         sine(-14, 3.06),
         pcm24,
         streaming,
         false,
         {"length 3.06 s, the master is 3.00 s"},
         std::nullopt},
        {"16-bit stem",
         sine(-14, 3),
         {48000, 2, 16, false},
         streaming,
         false,
         {"16-bit, the row wants 24", "format differs from the master's"},
         std::nullopt},
        {"late start",
         sine(-14, 2.4, 0.6),
         pcm24,
         streaming,
         false,
         {"600 ms of silence at the head"},
         std::nullopt},
        {"clipped integer print",
         clipped,
         pcm24,
         streaming,
         false,
         {"true peak 0.0 dBTP over the -1.0 ceiling", "3 clipped sample(s)"},
         std::nullopt},
        {"float print over full scale",
         hot,
         {48000, 2, 32, true},
         streaming,
         false,
         {"true peak 3.5 dBTP over the -1.0 ceiling", "32-bit, the row wants 24",
          "format differs from the master's", "2 sample(s) at or over full scale in a 32-float print"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Print print = printAndMeasure(c.buffer, c.format, c.name);
        // The limiter-off cases get the master as reference too; at 3 s and 24 bits they match it,
        // so it adds no reason.
        const QCVerdict verdict =
            QCRules::evaluate(print.measurement, print.format, c.row, c.limiterOff, reference);
        EXPECT_EQ(verdict.reasons, c.reasons);
        EXPECT_EQ(verdict.pass, c.reasons.empty());
        // An assertion, because the check below reads the verdict's gain.
        ASSERT_EQ(verdict.suggestedGainDB.has_value(), c.gain.has_value());
        if (c.gain) {
            EXPECT_NEAR(*verdict.suggestedGainDB, *c.gain, gainTolerance);
        }
    }
}

TEST(QCMeasuredPrint, SilentPrintHasNoMeasurableLoudness) {
    const Print silent =
        printAndMeasure(AudioBuffer{rate, {std::vector<double>(48000, 0.0), std::vector<double>(48000, 0.0)}},
                        pcm24, "silent");
    const SpecRow streaming = *Shipped::starterSpecSheet("Ana").row("streaming-general");
    // No reference is passed, so the one-second length is not compared with anything. 48,000 zeros
    // at 48 kHz are the 1000 ms the second reason reports.
    const QCVerdict verdict =
        QCRules::evaluate(silent.measurement, silent.format, streaming, false, std::nullopt);
    // Leading silence covers the whole print and is judged too.
    EXPECT_EQ(verdict.reasons, (std::vector<std::string>{"no measurable loudness (silence)",
                                                         "1000 ms of silence at the head"}));
    // With no loudness there is no distance to the target to suggest as gain.
    EXPECT_FALSE(verdict.suggestedGainDB);
}

} // namespace QCMeasuredPrintTests
