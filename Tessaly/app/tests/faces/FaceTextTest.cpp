/*
 * Checks the one-line texts that FaceText builds for the screens against exact strings, separators
 * and signs included. The table-driven tests put each case's values into a plain struct, hand it
 * to a FaceText function and compare the result with the text stored beside the input. The tests
 * share only constant inputs and two small builders, so they can run in any order. The current
 * time is passed in, so no expected text depends on the day the tests run.
 */
#include "Tessaly/app/faces/FaceText.hpp"

#include "support/text/Text.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

using TessalyApp::FaceText;
using namespace std::chrono_literals;
using Facts = PTSLKit::PTSLClient::SessionFacts;
using PTSLKit::PTSLBitDepth;
using PTSLKit::PTSLSampleRate;
using PTSLKit::PTSLVersion;
using TessalyCore::SpecRow;

// Printed with all three parts, the zero included: 2025.10.0.
const PTSLVersion current{2025, 10, 0};

/// Noon of `day`, local time.
Support::TimePoint noon(const char* day) {
    // `day` must be a date that localMidnight accepts, since its result is dereferenced directly.
    // The added half day keeps the time well away from the change of date.
    return *Support::localMidnight(day) + 12h;
}

// A fully filled row that the summary test starts from. What a case doesn't override stays as set
// here, so the target, the 24 bits and the -1.0 true-peak limit turn up in its expected lines.
SpecRow streaming() {
    SpecRow row;
    row.id = "streaming";
    row.target = "Streaming";
    row.sampleRate = 44100;
    row.bitDepth = 24;
    row.integratedLUFS = -14.0;
    row.toleranceLU = 1.0;
    row.truePeakMaxDBTP = -1.0;
    row.lastVerified = "2025-06-01";
    return row;
}

// The pill shows kilohertz without the fraction: 44100 gives 44 k and 176400 gives 176 k. A "none"
// value and an absent one read differently: srNone gives 0 k and bitNone gives 24-bit, while a
// field left out gives a question mark.
TEST(FaceText, ThePillNamesTheSessionRateBitsAndVersion) {
    struct Case {
        const char* name;
        Facts facts;
        std::optional<PTSLVersion> version;
        std::string line;
    };
    const Case cases[] = {
        {"48 k 24-bit",
         {.name = "Drums Mix", .sampleRate = PTSLSampleRate::sr48000, .bitDepth = PTSLBitDepth::bit24},
         current,
         "Drums Mix · 48 k · 24-bit · PTSL 2025.10.0"},
        {"44.1 shows as 44",
         {.name = "Song", .sampleRate = PTSLSampleRate::sr44100, .bitDepth = PTSLBitDepth::bit16},
         current,
         "Song · 44 k · 16-bit · PTSL 2025.10.0"},
        {"176.4 and float",
         {.name = "Hi", .sampleRate = PTSLSampleRate::sr176400, .bitDepth = PTSLBitDepth::bit32Float},
         current,
         "Hi · 176 k · 32-bit · PTSL 2025.10.0"},
        {"unknown rate and depth",
         {.name = "U", .sampleRate = PTSLSampleRate::srNone, .bitDepth = PTSLBitDepth::bitNone},
         current,
         "U · 0 k · 24-bit · PTSL 2025.10.0"},
        {"nothing known", {.name = "Bare"}, std::nullopt, "Bare · ? · ? · PTSL ?"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to any failure message. EXPECT_EQ doesn't end the loop, so the
        // remaining cases still run and each failure has to say which one it came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FaceText::sessionFacts(c.facts, c.version), c.line);
    }
}

// The reason is cut to 60 graphemes, and the fixed start of the line doesn't count towards them.
TEST(FaceText, WithoutASessionThePillAndTheTrayTellWhy) {
    EXPECT_EQ(FaceText::notConnected(std::nullopt), "Pro Tools: not connected");
    // 40 graphemes of message and 60 of filler make 100, so the cut falls among the x's. The long
    // dash is three bytes in UTF-8 but one grapheme, so a cut by bytes would end elsewhere.
    const std::string hundred = "connection refused by 127.0.0.1:31417 — " + std::string(60, 'x');
    EXPECT_EQ(FaceText::notConnected(hundred), "Pro Tools: " + Support::Text::graphemePrefix(hundred, 60));
    // 11 for the fixed start and 60 for the reason.
    EXPECT_EQ(Support::Text::graphemeCount(FaceText::notConnected(hundred)), 71u);

    // When the first argument is false, the version and the facts passed along don't matter.
    EXPECT_EQ(FaceText::statusLine(false, current, Facts{.name = "X"}), "Pro Tools: not connected");
    EXPECT_EQ(FaceText::statusLine(true, std::nullopt, std::nullopt), "Pro Tools · ? · no session");
    EXPECT_EQ(FaceText::statusLine(true, current, Facts{.name = "Song 7"}), "Pro Tools · 2025.10.0 · Song 7");
}

// Which peak limit is shown depends on the loudness target. Without one, headroom wins even over a
// true-peak limit: -1 and -3 give "≤ -3 (headroom)". With a target of -14 the headroom of -3 is
// ignored, and an absent true peak gives a dash. A target without a tolerance reads ± 1.0. 44100
// keeps its fraction, but 88200 shows as 88k.
TEST(FaceText, SpecSheetColumns) {
    struct Case {
        const char* name;
        std::int64_t rate;
        std::optional<double> lufs, tolerance, truePeak, headroom;
        std::string format, loudness, peak;
    };
    const Case cases[] = {
        {"streaming", 48000, -14, 1, -1, std::nullopt, "WAV 48k/24", "-14 ± 1.0", "≤ -1 dBTP"},
        {"no tolerance", 44100, -23, std::nullopt, -2, std::nullopt, "WAV 44.1k/24", "-23 ± 1.0",
         "≤ -2 dBTP"},
        {"limiter off", 88200, std::nullopt, std::nullopt, -1, -3, "WAV 88k/24", "—", "≤ -3 (headroom)"},
        {"headroom under a loudness target", 96000, -14, 0.5, std::nullopt, -3, "WAV 96k/24", "-14 ± 0.5",
         "—"},
        {"nothing", 176400, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "WAV 176k/24", "—", "—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new row for each case, so no value carries over. Its bitDepth stays at the default,
        // and the column still ends in /24.
        SpecRow row;
        row.sampleRate = c.rate;
        row.integratedLUFS = c.lufs;
        row.toleranceLU = c.tolerance;
        row.truePeakMaxDBTP = c.truePeak;
        row.headroomDBTP = c.headroom;
        EXPECT_EQ(FaceText::formatColumn(row), c.format);
        EXPECT_EQ(FaceText::loudnessColumn(row), c.loudness);
        EXPECT_EQ(FaceText::peakColumn(row), c.peak);
    }
}

// Headroom replaces both loudness and true peak when the limiter is off, or when the row has
// headroom but no loudness target. With the limiter off and no headroom value, the number becomes
// a question mark. 44100 and 44999 both read 44.1 k, while 45000 reads 45 k.
TEST(FaceText, APrintVersionsSpecLine) {
    // Counted back from here, 2025-04-01 is 90 days ago (29 days left in April, 31 in May, 30 in
    // June) and 2025-04-02 is 89. The reminder starts at exactly 90 days, and an empty date reads
    // as never checked.
    const auto now = noon("2025-06-30");
    struct Case {
        const char* name;
        std::int64_t rate;
        std::optional<double> lufs, tolerance, headroom;
        // Passed beside the row, not in it: the limiter belongs to the version being printed, so
        // one spec can serve prints with and without it.
        bool limiterOff;
        std::string lastVerified;
        std::string line;
    };
    const Case cases[] = {
        {"44.1 k", 44100, -14, 1, std::nullopt, false, "2025-06-01",
         "Streaming · 44.1 k/24 · -14 LUFS ± 1.0 · TP ≤ -1"},
        {"48 k", 48000, -14, 1, std::nullopt, false, "2025-06-01",
         "Streaming · 48 k/24 · -14 LUFS ± 1.0 · TP ≤ -1"},
        {"44999 still 44.1", 44999, -14, 1, std::nullopt, false, "2025-06-01",
         "Streaming · 44.1 k/24 · -14 LUFS ± 1.0 · TP ≤ -1"},
        {"45000 is 45", 45000, -14, 1, std::nullopt, false, "2025-06-01",
         "Streaming · 45 k/24 · -14 LUFS ± 1.0 · TP ≤ -1"},
        {"no tolerance", 48000, -14, std::nullopt, std::nullopt, false, "2025-06-01",
         "Streaming · 48 k/24 · -14 LUFS ± 1.0 · TP ≤ -1"},
        {"limiter off without headroom", 44100, -14, 1, std::nullopt, true, "2025-06-01",
         "Streaming · 44.1 k/24 · headroom ≤ ? dBTP"},
        {"headroom row, limiter on", 48000, std::nullopt, std::nullopt, -6, false, "2025-06-01",
         "Streaming · 48 k/24 · headroom ≤ -6 dBTP"},
        {"never checked", 48000, -14, 1, std::nullopt, false, "",
         "Streaming · 48 k/24 · -14 LUFS ± 1.0 · TP ≤ -1 · verify — never checked"},
        {"checked 90 days ago", 48000, -14, 1, std::nullopt, false, "2025-04-01",
         "Streaming · 48 k/24 · -14 LUFS ± 1.0 · TP ≤ -1 · verify — checked 2025-04-01"},
        {"checked 89 days ago", 48000, -14, 1, std::nullopt, false, "2025-04-02",
         "Streaming · 48 k/24 · -14 LUFS ± 1.0 · TP ≤ -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning an empty optional below clears what streaming() had set, as the headroom case
        // does with the loudness target.
        auto row = streaming();
        row.sampleRate = c.rate;
        row.integratedLUFS = c.lufs;
        row.toleranceLU = c.tolerance;
        row.headroomDBTP = c.headroom;
        row.lastVerified = c.lastVerified;
        EXPECT_EQ(FaceText::specSummary(row, c.limiterOff, now), c.line);
    }
}

// Wanted buses are checked in the order given, and upper and lower case differ. Inst is absent too
// in the first call, but Vox comes before it.
TEST(FaceText, OnlyTheFirstMissingBusIsNamed) {
    EXPECT_EQ(FaceText::busWarning({"Mix", "Vox", "Inst"}, {"Mix", "Drums"}),
              "bus Vox is not in the session");
    EXPECT_EQ(FaceText::busWarning({"Mix"}, {"Mix"}), std::nullopt);
    EXPECT_EQ(FaceText::busWarning({"Mix"}, {}), std::nullopt); // no session: nothing to compare with
    EXPECT_EQ(FaceText::busWarning({"mix"}, {"Mix"}), "bus mix is not in the session");
}

// The first four counts are printed even at zero and have no singular form. The unsorted part
// appears only when something is unsorted.
TEST(FaceText, PlanAndStemLines) {
    TessalyCore::SessionPlan plan;
    plan.tracks.resize(1);
    plan.folders.resize(1);
    EXPECT_EQ(FaceText::planSummary(plan), "1 tracks · 1 folders · 0 VCA · 0 markers");
    plan.tracks.resize(12);
    plan.folders.resize(3);
    plan.vcas.resize(2);
    plan.markers.resize(4);
    plan.unsorted.resize(5);
    EXPECT_EQ(FaceText::planSummary(plan), "12 tracks · 3 folders · 2 VCA · 4 markers · 5 unsorted");

    TessalyCore::StemFile stem;
    // A stem without a format gives no text at all, not a line of zeros.
    EXPECT_EQ(FaceText::stemFormat(stem), std::nullopt);
    stem.format = ZuzaridiZid::WAVFormat{};
    stem.format->sampleRate = 48000;
    stem.format->bitDepth = 24;
    stem.format->channels = 2;
    EXPECT_EQ(FaceText::stemFormat(stem), "48000 · 24-bit · 2ch");

    // The sign counts as a warning only with U+FE0E right behind it, which is how runWarnings
    // writes it.
    EXPECT_TRUE(FaceText::isWarning("\u26A0\uFE0E 2 stems at 44.1 kHz"));
    EXPECT_FALSE(FaceText::isWarning("\u26A0 without the text selector"));
    EXPECT_FALSE(FaceText::isWarning("12 stems in Mix Stems"));
}

// The failed count is the receipts with a failing verdict plus the entries in failures, so one
// passing receipt and one entry give "1 passed, 1 failed". A reason of "cancelled" or "Operation
// canceled" adds a word to the line without changing the counts.
TEST(FaceText, HistoryAndRetryTexts) {
    struct Case {
        const char* name;
        std::vector<bool> receipts; ///< each receipt's verdict
        // Version name to reason, for versions that ended without a receipt.
        std::map<std::string, std::string> failures;
        std::string details;
    };
    const Case cases[] = {
        {"nothing printed", {}, {}, "2025-03-01 14:05 UTC · 0 passed, 0 failed · PTSL 2025.10.0"},
        {"two of three passed", {true, false, true}, {}, "2025-03-01 14:05 UTC · 2 passed, 1 failed · PTSL 2025.10.0"},
        // A version that never got a receipt failed too: a run of failures is not "0/0 passed".
        {"every version failed before its receipt", {},
         {{"Master", "no Spec Sheet row x"}, {"TV Mix", "bounce failed"}, {"Stems", "x"}},
         "2025-03-01 14:05 UTC · 0 passed, 3 failed · PTSL 2025.10.0"},
        {"cancelled", {true}, {{"Instrumental", "cancelled"}},
         "2025-03-01 14:05 UTC · 1 passed, 1 failed · cancelled · PTSL 2025.10.0"},
        {"cancelled, as older runs kept it", {}, {{"Master", "Operation canceled"}},
         "2025-03-01 14:05 UTC · 0 passed, 1 failed · cancelled · PTSL 2025.10.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TessalyCore::PrintRun run;
        run.startedAt = "2025-03-01T14:05:09Z";
        run.proToolsPTSL = "2025.10.0";
        for (const bool pass : c.receipts) {
            run.receipts.emplace_back();
            run.receipts.back().verdict.pass = pass;
        }
        run.failures = c.failures;
        EXPECT_EQ(FaceText::runDetails(run), c.details);
    }
    // The seconds are dropped and the Z becomes UTC. A text that isn't such a timestamp comes back
    // unchanged.
    EXPECT_EQ(FaceText::time("2025-03-01T14:05:09Z"), "2025-03-01 14:05 UTC");
    EXPECT_EQ(FaceText::time("short"), "short");

    // One decimal, with the plus sign written too. The minus survives rounding to zero: -0.04
    // gives -0.0.
    EXPECT_EQ(FaceText::printAgainTitle(1.46), "How to print at +1.5 dB");
    EXPECT_EQ(FaceText::printAgainTitle(-9.44), "How to print at -9.4 dB");
    EXPECT_EQ(FaceText::printAgainTitle(-0.04), "How to print at -0.0 dB");
}

// Prints with the same list of solos share one line, which names each version once in print order:
// Master, Stems, Stems becomes "Master, Stems". A different list gets its own line, so {Kick} and
// {Kick, Bass} aren't merged. An identical print is reported on a separate line under its
// version's name.
TEST(FaceText, AHistoryRowSaysTheSolosItsPrintsWereMadeUnderOnceForTheVersionsTheyWereOnFor) {
    using Names = std::vector<std::string>;
    struct Print {
        std::string version;
        std::optional<Names> soloed;
        // The default lets a case leave this out when no identical print was found.
        std::optional<std::string> identical{};
    };
    struct Case {
        const char* name;
        std::vector<Print> prints;
        Names lines;
    };
    const std::string sign = "\u26A0\uFE0E ";
    const Case cases[] = {
        {"no solo", {{"Master", std::nullopt}, {"Instrumental", std::nullopt}}, {}},
        {"one solo through the run, the stems' prints one version",
         {{"Master", Names{"Drum Kit"}}, {"Stems", Names{"Drum Kit"}}, {"Stems", Names{"Drum Kit"}}},
         {sign + "Master, Stems: soloed in the session: Drum Kit"}},
        {"a solo changed part-way, beside an identical print",
         {{"Master", Names{"Kick"}}, {"Instrumental", Names{"Kick", "Bass"}}, {"TV Mix", std::nullopt, "b.wav is a.wav"}},
         {sign + "Master: soloed in the session: Kick", sign + "Instrumental: soloed in the session: Kick, Bass",
          sign + "TV Mix: b.wav is a.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessalyCore::PrintRun run;
        for (const Print& print : c.prints) {
            run.receipts.emplace_back();
            run.receipts.back().version = print.version;
            run.receipts.back().soloedInSession = print.soloed;
            run.receipts.back().identicalPrint = print.identical;
        }
        EXPECT_EQ(FaceText::runWarnings(run), c.lines);
    }
}

// " bus" is added unless the source already holds it as a word of its own, in upper or lower case.
// A space or a hyphen bounds a word, so "Drums-BUS" stays as it is, while "Busy Mix" and "Subbus"
// merely contain the letters and get the word added.
TEST(FaceText, TheTrimMessageSaysBusOnce) {
    struct Case {
        const char* source;
        const char* bus; ///< how the message names it
    };
    const Case cases[] = {
        {"Inst", "Inst bus"},
        {"Print Bus", "Print Bus"},
        {"Print Bus - Unlimited", "Print Bus - Unlimited"},
        {"bus 3", "bus 3"},
        {"Drums-BUS", "Drums-BUS"},
        {"Busy Mix", "Busy Mix bus"},
        {"Subbus", "Subbus bus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Rounded as in printAgainTitle, so button and message name the same gain: -9.44 reads
        // -9.4 in both.
        EXPECT_EQ(FaceText::printAgainMessage(c.source, -9.44, "Master"),
                  std::string("Set the ") + c.bus +
                      " trim to -9.4 dB in Pro Tools, then Run again for Master (PTSL has no fader command "
                      "at 2025.10).");
    }
}

} // namespace
