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

} // namespace

FolderMutes::Expanded FolderMutes::expand(const std::vector<std::string>& mutes,
                                          const std::optional<SessionBuild>& build,
                                          const std::optional<std::vector<PTSLTrack>>& session) {
    const auto inSession = [&](const std::string& name) { return !session || trackNamed(*session, name); };
    // A DAW that says where any track sits says it of every track: a folder none names is empty.
    const bool listTellsFolders =
        session && std::any_of(session->begin(), session->end(),
                               [](const PTSLTrack& track) { return track.parentFolderName.has_value(); });
    Expanded expanded;
    for (const std::string& muted : mutes) {
        std::vector<std::string> names{muted};
        bool known = false;
        if (build) {
            for (const SessionBuild::Folder& folder : build->folders) {
                if (folder.name != muted && folder.path != muted) continue;
                known = true;
                for (const SessionBuild::Track& track : build->tracks)
                    if (isInside(track.folder, folder.path) && inSession(track.name)) addOnce(names, track.name);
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
            } else if (!known && !expanded.unknown) {
                expanded.unknown = muted;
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
