#pragma once

#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "support/coding/Field.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace TessalyCore {

/// The tracks a print run muted in one DAW session and has not un-muted yet: kept before each
/// mute is asked for, so that a run the DAW stopped answering, or one that was killed, leaves a
/// note of them. The run that wrote it takes them back itself while it still talks to the DAW
/// (the app once the DAW answers again); a note found later is the engineer's to settle, never
/// undone by a guess (see PrintRunner::Job::mutesFound). Kept in the engineer's own state
/// folder (MutesLedger), never in a store; compares by value.
struct MutesLeft {
    std::string session;                    ///< the DAW session's name
    std::optional<std::string> sessionPath; ///< its path; absent when the DAW gave none
    std::vector<std::string> tracks;        ///< their names when muted, in the order muted, each once
    /// The DAW's id of each of `tracks`, in the same order ("" where the DAW gave none): a track
    /// is known by it, so a rename changes nothing. Absent in a note an earlier version kept,
    /// which knows its tracks by name alone.
    std::optional<std::vector<std::string>> trackIds{};
    /// The print that left them: its run's id, list, the version it was printing, the program
    /// ("tessaly-road 1.2.0") and when it first noted them (UTC, internet date and time). Each
    /// absent in a note an earlier version kept.
    std::optional<std::string> run{};
    std::optional<std::string> list{};
    std::optional<std::string> version{};
    std::optional<std::string> program{};
    std::optional<std::string> since{};
    /// The machine ("/etc/machine-id") and the user (uid) that wrote it, which alone may obey
    /// it; both absent in a note an earlier version kept, never obeyed. Set by MutesLedger::keep.
    std::optional<std::string> machine{};
    std::optional<std::int64_t> user{};

    bool operator==(const MutesLeft&) const = default;

    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"session", &MutesLeft::session}, Field{"sessionPath", &MutesLeft::sessionPath},
                          Field{"tracks", &MutesLeft::tracks},   Field{"trackIds", &MutesLeft::trackIds},
                          Field{"run", &MutesLeft::run},         Field{"list", &MutesLeft::list},
                          Field{"version", &MutesLeft::version}, Field{"program", &MutesLeft::program},
                          Field{"since", &MutesLeft::since},     Field{"machine", &MutesLeft::machine},
                          Field{"user", &MutesLeft::user}};
    }

    /// Members named as the fields; the optional ones only when present.
    nlohmann::json toJSON() const;
    /// "session" and "tracks" required, the others optional (a "trackIds" of another length
    /// than "tracks" is refused); unknown members ignored. Throws RecordError(decoding) naming
    /// the member.
    static MutesLeft fromJSON(const nlohmann::json& json);

    /// What the session as the DAW lists it now holds of the noted tracks. A noted track is
    /// found by its id where the note and the list both give one, else by its name (a note an
    /// earlier version kept).
    struct InSession {
        std::vector<std::string> muted;   ///< found and muted, by their names now
        std::vector<std::string> unknown; ///< known by name alone and not found: maybe renamed, muted or not
        /// Nothing the session plays is held silent by the note: found un-muted, or gone.
        bool settled() const { return muted.empty() && unknown.empty(); }
        bool operator==(const InSession&) const = default;
    };
    /// Pure: any thread.
    InSession inSession(const std::vector<PTSLKit::PTSLTrack>& tracks) const;

    /// Which print left them, for words: "the print of Instrumental ('Full delivery', by
    /// tessaly-road 1.2.0, 2026-12-17T14:02:11Z)"; "an earlier print" where the note does not say.
    std::string leftBy() const;
};

} // namespace TessalyCore
