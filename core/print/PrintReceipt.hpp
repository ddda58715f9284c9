#pragma once

#include "core/sheet/QCVerdict.hpp"
#include "loudness/meter/LoudnessMeasurement.hpp"
#include "loudness/wav/WAVFormat.hpp"
#include "support/coding/Field.hpp"
#include "support/time/TimeText.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace TessalyCore {

/// One printed file: what was printed, where it lies, its measurement, format, verdict and
/// SHA-256. Identified by `file`; compares by value over all twenty-one fields.
struct PrintReceipt {
    std::string version;            ///< print-list version name
    std::string file;               ///< file name of the print (last path component)
    std::string path;               ///< full path of the print
    std::string source;             ///< the version's mix source
    std::vector<std::string> mutes; ///< tracks muted for this print, in the version's order
    std::string specId;             ///< Spec Sheet row checked against
    ZuzaridiZid::LoudnessMeasurement measurement;
    ZuzaridiZid::WAVFormat wav;
    std::string sha256;       ///< 64 lower-case hex digits of the file's bytes
    std::int64_t bytes = 0;   ///< file size
    std::string proToolsPTSL; ///< scripting version, "?" when unknown
    std::string session;      ///< Pro Tools session name
    std::string printedAt;    ///< UTC internet date-time, kept as text
    double bounceSeconds = 0; ///< s taken by this version's print
    QCVerdict verdict;
    /// Tracks the session held muted, beyond `mutes`, while this was printed: what the client
    /// does not hear though the version did not ask for it. Absent (and not written) when none.
    std::optional<std::vector<std::string>> mutedInSession{};
    /// Tracks the session held soloed while this was printed: only they and what they feed
    /// played, whatever the version asked for. Absent (and not written) when none, as in
    /// receipts made before it was kept.
    std::optional<std::vector<std::string>> soloedInSession{};
    /// The warning that this print has the same SHA-256 as an earlier print of its run that
    /// should differ from it (another version's with other mutes, another source of its own
    /// version). Absent (and not written) when there is none, as in receipts made before it
    /// was kept.
    std::optional<std::string> identicalPrint{};
    /// The warning that the session printed held the tracks of two songs, or two takes of a
    /// stem, which every print of it sums. Absent (and not written) when it held one, as in
    /// receipts made before it was kept.
    std::optional<std::string> mixedSession{};
    /// What the copies that may leave the machine say instead of `mixedSession`: the songs and
    /// their stems folders by name alone, without the engineer's folders or advice. Kept beside
    /// it in the engineer's own records; absent (and not written) when there is none, as in
    /// receipts made before it was kept.
    std::optional<std::string> mixedSessionForClient{};
    /// How many songs the session printed held the tracks of (stems folders Tessaly's builds
    /// made tracks from), when two or more: the print sums them, so no gain makes it one song's
    /// mix, and it is delivered only once the engineer says so. Absent (and not written) when it
    /// held one, as in receipts made before it was kept.
    std::optional<std::int64_t> songsInSession{};

    /// A receipt whose `printedAt` is the UTC time text of `printedAt`; none muted in the
    /// session, none soloed, no identical print.
    static PrintReceipt make(std::string version, std::string file, std::string path, std::string source,
                             std::vector<std::string> mutes, std::string specId,
                             ZuzaridiZid::LoudnessMeasurement measurement, ZuzaridiZid::WAVFormat wav,
                             std::string sha256, std::int64_t bytes, std::string proToolsPTSL,
                             std::string session, Support::TimePoint printedAt, double bounceSeconds,
                             QCVerdict verdict);

    static constexpr auto fields() {
        using Support::Field;
        using R = PrintReceipt;
        return std::tuple{Field{"version", &R::version},
                          Field{"file", &R::file},
                          Field{"path", &R::path},
                          Field{"source", &R::source},
                          Field{"mutes", &R::mutes},
                          Field{"specId", &R::specId},
                          Field{"measurement", &R::measurement},
                          Field{"wav", &R::wav},
                          Field{"sha256", &R::sha256},
                          Field{"bytes", &R::bytes},
                          Field{"proToolsPTSL", &R::proToolsPTSL},
                          Field{"session", &R::session},
                          Field{"printedAt", &R::printedAt},
                          Field{"bounceSeconds", &R::bounceSeconds},
                          Field{"verdict", &R::verdict},
                          Field{"mutedInSession", &R::mutedInSession},
                          Field{"soloedInSession", &R::soloedInSession},
                          Field{"identicalPrint", &R::identicalPrint},
                          Field{"mixedSession", &R::mixedSession},
                          Field{"mixedSessionForClient", &R::mixedSessionForClient},
                          Field{"songsInSession", &R::songsInSession}};
    }

    /// The receipt as it is written: an optional figure of the measurement or the suggested gain
    /// that is not finite becomes absent rather than spoiling the record. Throws
    /// RecordError(encoding) naming a required number that is not finite.
    PrintReceipt writable() const;
    /// Members named as the fields, of writable(). Throws RecordError(encoding).
    nlohmann::json toJSON() const;
    /// Every member required; unknown members ignored. Throws RecordError(decoding).
    static PrintReceipt fromJSON(const nlohmann::json& json);
    /// toJSON pretty-printed with sorted keys. Throws RecordError(encoding).
    std::string jsonText() const;

    /// "-14.0 LUFS · -1.2 dBTP · 48000 Hz/24-bit · 183.4 s", then " — " and the reasons, their
    /// control characters shown escaped (Support::Text::shown).
    std::string summary() const;
    /// The delivery document's notes on this print: the verdict's reasons, then mutedText when
    /// the session held others muted, then the solo's words (soloedText) when any was soloed,
    /// then the identical print's warning and the mixed session's; joined by "; ", control
    /// characters shown escaped.
    std::string notes() const;
    /// "also muted in the session: " and the tracks joined by ", ", each name shown escaped.
    static std::string mutedText(const std::vector<std::string>& tracks);
    /// "soloed in the session: " and the tracks joined by ", ", each name shown escaped, as a
    /// print made while they were soloed is told and noted.
    static std::string soloedText(const std::vector<std::string>& tracks);
    /// Why a print made while `tracks` were soloed fails its check: "printed with Drum Kit
    /// soloed: it holds that track alone", several named as "Drum Kit, Bass and Keys" ("those
    /// tracks").
    static std::string soloedReason(const std::vector<std::string>& tracks);
    /// The receipt as a copy that may leave the machine says it: `mixedSession` is
    /// `mixedSessionForClient` (for a receipt kept before that, a note without the engineer's
    /// folders), which is not written itself. Pure.
    PrintReceipt forClient() const;
    /// The receipt document of forClient() (front matter, verdict line, JSON data block), dated
    /// today. Every name in its text is shown escaped and none breaks a line.
    /// Throws RecordError(encoding) when the receipt has no JSON form.
    std::string receiptDocument() const;

    bool operator==(const PrintReceipt&) const = default;
};

} // namespace TessalyCore
