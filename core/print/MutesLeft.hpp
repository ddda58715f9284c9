#pragma once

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
/// note of what to un-mute before the next print of that session. Kept in the engineer's own
/// state folder (MutesLedger), never in a store; compares by value.
struct MutesLeft {
    std::string session;                    ///< the DAW session's name
    std::optional<std::string> sessionPath; ///< its path; absent when the DAW gave none
    std::vector<std::string> tracks;        ///< in the order they were muted, each once
    /// The machine ("/etc/machine-id") and the user (uid) that wrote it, which alone may obey
    /// it; both absent in a note an earlier version kept, never obeyed. Set by MutesLedger::keep.
    std::optional<std::string> machine{};
    std::optional<std::int64_t> user{};

    bool operator==(const MutesLeft&) const = default;

    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"session", &MutesLeft::session}, Field{"sessionPath", &MutesLeft::sessionPath},
                          Field{"tracks", &MutesLeft::tracks}, Field{"machine", &MutesLeft::machine},
                          Field{"user", &MutesLeft::user}};
    }

    /// Members named as the fields; "sessionPath", "machine" and "user" only when present.
    nlohmann::json toJSON() const;
    /// "sessionPath", "machine" and "user" optional, the others required; unknown members ignored. Throws
    /// RecordError(decoding) naming the member.
    static MutesLeft fromJSON(const nlohmann::json& json);
};

} // namespace TessalyCore
