#pragma once

#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/client/PTSLVersion.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/print/PrintRun.hpp"
#include "core/session/SessionPlan.hpp"
#include "core/session/StemFile.hpp"
#include "core/sheet/SpecRow.hpp"
#include "support/time/TimeText.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TessalyApp {

/// The display texts the windows draw from model values. Parts are joined with " · ", numbers
/// are written in the C locale. Pure: any thread.
struct FaceText {
    /// True for a line that starts with the warning sign U+26A0 U+FE0E, drawn orange.
    static bool isWarning(const std::string& line);

    /// The connection pill for an open session: "Drums Mix · 48 k · 24-bit · PTSL 2025.10.0".
    static std::string sessionFacts(const PTSLKit::PTSLClient::SessionFacts& session,
                                    const std::optional<PTSLKit::PTSLVersion>& version);
    /// The pill without an open session: "Pro Tools: " and the first 60 characters of the error,
    /// or "Pro Tools: not connected".
    static std::string notConnected(const std::optional<std::string>& error);

    /// The tray menu's status line: "Pro Tools: not connected", or "Pro Tools · " version
    /// (or "?") " · " session name (or "no session").
    static std::string statusLine(bool isConnected, const std::optional<PTSLKit::PTSLVersion>& version,
                                  const std::optional<PTSLKit::PTSLClient::SessionFacts>& session);

    /// A rate in Hz as the sheet shows it: "44.1" for 44000 to 44999, else whole kHz ("48", "88").
    static std::string rateText(std::int64_t sampleRate);

    /// The Spec Sheet's columns: "WAV 48k/24", "-14 ± 1.0" or "—", "≤ -1 dBTP", "≤ -3 (headroom)" or "—".
    static std::string formatColumn(const TessalyCore::SpecRow& row);
    static std::string loudnessColumn(const TessalyCore::SpecRow& row);
    static std::string peakColumn(const TessalyCore::SpecRow& row);

    /// A print version's Spec line: "Streaming · 44.1 k/24 · -14 LUFS ± 1.0 · TP ≤ -1", with
    /// "verify — …" at the end when the row is stale at `now`.
    static std::string specSummary(const TessalyCore::SpecRow& row, bool limiterOff, Support::TimePoint now);

    /// "bus X is not in the session" for the first source missing from `buses`; nothing when
    /// all are there or no buses are known.
    static std::optional<std::string> busWarning(const std::vector<std::string>& sources,
                                                 const std::vector<std::string>& buses);

    /// "12 tracks · 3 folders · 2 VCA · 4 markers" and " · 5 unsorted" when there are some.
    static std::string planSummary(const TessalyCore::SessionPlan& plan);
    /// "48000 · 24-bit · 2ch", or nothing for a stem whose format is unknown.
    static std::optional<std::string> stemFormat(const TessalyCore::StemFile& stem);

    /// A time as every face writes it, with its zone: "2025-03-01T14:05:09Z" becomes
    /// "2025-03-01 14:05 UTC"; a text that is no such time stays as it is.
    static std::string time(const std::string& internetDateTime);
    /// A history row's second line: "2025-03-01 14:05 UTC · 2 passed, 1 failed · PTSL 2025.10.0",
    /// with " · cancelled" before the PTSL for a cancelled run. Versions that failed before
    /// their receipt count as failed.
    static std::string runDetails(const TessalyCore::PrintRun& run);
    /// A history row's warnings, kept with the run's receipts: for each set of tracks soloed while
    /// prints were made, "⚠︎ " and the versions printed under it ("Master, Instrumental"), ": "
    /// and the solo's words ("soloed in the session: Drum Kit"); then "⚠︎ Instrumental: " and the
    /// warning of each print whose bytes are those of another it should differ from, in print order,
    /// then once the warning that the session held two songs (or takes), when its receipts note it.
    static std::vector<std::string> runWarnings(const TessalyCore::PrintRun& run);
    /// A delivered run's mark in the history: how many of the run's `prints` went to how many
    /// destinations, and which, "delivered 3 prints to 2 destinations: Folder · ~/Music/Tessaly,
    /// Zip · ~/Zips". Every destination gets every passed print, so the count is the run's.
    /// Followed by " · " and the delivery's time ("2026-03-14 09.40.02Z") when the record has
    /// one, and by "; not delivered to " and the destinations that failed or were not tried.
    static std::string deliveredLine(const TessalyCore::DeliveryRecord& record, int prints);
    /// The mark of a place the start found without the delivery History records there: "not in
    /// /out/Night Drive at start: a delivery there was interrupted".
    static std::string absentLine(const std::string& place);
    /// The mark of a place whose interrupted delivery the engineer's record still holds after the
    /// start: "a delivery into /out/Night Drive was interrupted and is neither finished nor taken
    /// back yet: Tessaly keeps its record".
    static std::string keptLine(const std::string& place);
    /// History's line under a delivery whose place, where a delivery was interrupted, did not
    /// answer the start's look: what it holds is not known.
    static std::string unansweredLine(const std::string& place);
    /// The mark of a delivery at `place` where the engineer forgot the record of a delivery
    /// interrupted there after it.
    static std::string forgottenLine(const std::string& place);
    /// The mark of a delivery at `place` while the start carries out the delivery there that the
    /// engineer's record holds as interrupted.
    static std::string recoveringLine(const std::string& place);
    /// The mark of a delivery that a later one replaced at `place`: "replaced in /out/Night Drive
    /// by the delivery of 2026-03-14 10.02.11Z".
    static std::string replacedLine(const std::string& place, const TessalyCore::DeliveryRecord& by);

    /// The button of a failed receipt and the message it sets. The DAW's scripting has no fader
    /// command, so the button prints nothing: it tells how to trim the bus for the next run, and
    /// its title says so ("How to print at +1.5 dB").
    static std::string printAgainTitle(double suggestedGainDB);
    static std::string printAgainMessage(const std::string& source, double suggestedGainDB,
                                         const std::string& version);
    /// True when the word "bus" (any case) stands on its own in `source` ("Print Bus - Unlimited").
    static bool namesABus(const std::string& source);

    /// The days after which a Spec Sheet row wants checking again.
    static constexpr int staleAfterDays = 90;
};

} // namespace TessalyApp
