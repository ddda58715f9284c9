#pragma once

#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "core/session/SessionBuild.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// The tracks a version must mute in the session being printed so that muting a folder
/// silences what is in it.
///
/// Folder membership is dragged by hand in the DAW (its scripting interface has no command for
/// it), so in a session built from a plan a folder track may hold nothing, and muting it alone
/// leaves its tracks playing: an instrumental that is the master, vocals included. The tracks a
/// folder stands for are those Tessaly's build made in it, under the names they have in the
/// session (a track whose planned name the folder holds keeps its import's, "Bass DI"), and those
/// the DAW's track list says are inside it. Pure: any thread.
struct FolderMutes {
    struct Expanded {
        std::vector<std::string> tracks;      ///< what to mute, in order, no name twice
        std::optional<std::string> unknown{}; ///< the first folder whose tracks nobody can tell
        std::optional<std::string> failure{}; ///< why, as the version that mutes it fails; with `unknown`
        bool operator==(const Expanded&) const = default;
    };

    /// `mutes` in their order, each followed by what it stands for:
    /// - a folder of `build` (named by its name or its path): the tracks built into it or into a
    ///   folder below it, under their session names (a track `session` has by the id `build`
    ///   gives it under the name it has there now, SessionBuild::renamedAs);
    /// - a folder track of `session` whose list says which tracks sit in folders: its members,
    ///   and theirs for a folder among them;
    /// - a track `build` planned under that name and named otherwise in the session: that name
    ///   (the planned one stays only while a track of the session still has it).
    /// `unknown`, with the `failure` that says why, is the first muted name whose tracks cannot
    /// be told, since muting it could silence nothing but a folder track:
    /// - a folder track of `session` that neither the build nor the list accounts for;
    /// - a folder of `build` one of whose built tracks `session` no longer has under the name
    ///   the build gave it nor by its id (renamed by hand where the DAW gives no ids, or removed,
    ///   and the two look alike) while the list says nothing of folders: the failure names those
    ///   tracks;
    /// - any name, when there is neither `build` nor `session`.
    /// Without `session` (the list could not be read) but with `build`, the build's names stand
    /// and no folder is unknown. Other names stay as they are.
    static Expanded expand(const std::vector<std::string>& mutes, const std::optional<SessionBuild>& build,
                           const std::optional<std::vector<PTSLKit::PTSLTrack>>& session);

    /// The failure of a version whose mutes name `folder`, a folder track nothing accounts for.
    static std::string unknownFolderText(const std::string& folder);
};

} // namespace TessalyCore
