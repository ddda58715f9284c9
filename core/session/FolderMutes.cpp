#include "core/session/FolderMutes.hpp"

#include <algorithm>

namespace TessalyCore {

namespace {

using PTSLKit::PTSLTrack;

void addOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

/// True when a track planned into `trackFolder` lies in the folder `path` or below it.
bool isInside(const std::string& trackFolder, const std::string& path) {
    return trackFolder == path || (trackFolder.size() > path.size() && trackFolder.starts_with(path) &&
                                   trackFolder[path.size()] == '/');
}

const PTSLTrack* trackNamed(const std::vector<PTSLTrack>& tracks, const std::string& name) {
    const auto found =
        std::find_if(tracks.begin(), tracks.end(), [&](const PTSLTrack& track) { return track.name == name; });
    return found == tracks.end() ? nullptr : &*found;
}

/// The tracks the list puts in `folder`, each followed by its own members when it is a folder,
/// in list order. A folder is entered once, so a list that loops ends.
void addMembers(const std::vector<PTSLTrack>& tracks, const std::string& folder, std::vector<std::string>& entered,
                std::vector<std::string>& out) {
    if (std::find(entered.begin(), entered.end(), folder) != entered.end()) return;
    entered.push_back(folder);
    for (const PTSLTrack& track : tracks) {
        if (track.parentFolderName != folder) continue;
        addOnce(out, track.name);
        if (track.isFolder()) addMembers(tracks, track.name, entered, out);
    }
}

/// "A", "A and B", "A, B and C".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

std::string lostTracksText(const std::string& folder, const std::vector<std::string>& lost) {
    const bool one = lost.size() == 1;
    return "cannot tell which tracks the folder " + folder + " holds: " + joined(lost) +
           ", which Tessaly built into it, " + (one ? "is" : "are") + " no longer in the session under " +
           (one ? "that name" : "those names") +
           ", and Pro Tools does not say what the folder holds; give the track" + (one ? " its name" : "s their names") +
           " back, or mute the tracks by name";
}

std::string nothingKnownText(const std::string& name) {
    return "cannot tell which tracks " + name +
           " stands for: Tessaly kept no build of this session and could not read its track list, so "
           "muting it could leave the tracks of a folder playing; build the session with Tessaly, or try "
           "again once Pro Tools lists its tracks";
}

} // namespace

FolderMutes::Expanded FolderMutes::expand(const std::vector<std::string>& mutes,
                                          const std::optional<SessionBuild>& kept,
                                          const std::optional<std::vector<PTSLTrack>>& session) {
    // A built track the engineer renamed is the same track by its id: it is muted as it is called now.
    const std::optional<SessionBuild> build = kept && session ? std::optional(kept->renamedAs(*session)) : kept;
    const auto inSession = [&](const std::string& name) { return !session || trackNamed(*session, name); };
    // A DAW that says where any track sits says it of every track: a folder none names is empty.
    const bool listTellsFolders =
        session && std::any_of(session->begin(), session->end(),
                               [](const PTSLTrack& track) { return track.parentFolderName.has_value(); });
    Expanded expanded;
    const auto cannotTell = [&](const std::string& name, std::string why) {
        if (expanded.unknown) return;
        expanded.unknown = name;
        expanded.failure = std::move(why);
    };
    for (const std::string& muted : mutes) {
        std::vector<std::string> names{muted};
        bool known = false;
        if (!build && !session) cannotTell(muted, nothingKnownText(muted));
        if (build) {
            for (const SessionBuild::Folder& folder : build->folders) {
                if (folder.name != muted && folder.path != muted) continue;
                known = true;
                // A built track gone from the session under its name may be in the folder still,
                // renamed by hand: only a list that says where tracks sit could tell.
                std::vector<std::string> lost;
                for (const SessionBuild::Track& track : build->tracks) {
                    if (!isInside(track.folder, folder.path)) continue;
                    if (inSession(track.name)) addOnce(names, track.name);
                    else if (!listTellsFolders) addOnce(lost, track.name);
                }
                if (!lost.empty()) cannotTell(muted, lostTracksText(muted, lost));
            }
            bool renamed = false;
            for (const SessionBuild::Track& track : build->tracks)
                if (track.planned == muted && track.name != muted && inSession(track.name)) {
                    addOnce(names, track.name);
                    renamed = true;
                }
            if (renamed && session && !trackNamed(*session, muted)) names.erase(names.begin());
        }
        const PTSLTrack* track = session ? trackNamed(*session, muted) : nullptr;
        if (track && track->isFolder()) {
            if (listTellsFolders) {
                std::vector<std::string> entered;
                addMembers(*session, muted, entered, names);
            } else if (!known) {
                cannotTell(muted, unknownFolderText(muted));
            }
        }
        for (const std::string& name : names)
            addOnce(expanded.tracks, name);
    }
    return expanded;
}

std::string FolderMutes::unknownFolderText(const std::string& folder) {
    return "cannot tell which tracks the folder " + folder +
           " holds: Tessaly kept no build of this session that made it, and Pro Tools does not say; "
           "build the session with Tessaly, or mute its tracks by name";
}

} // namespace TessalyCore
