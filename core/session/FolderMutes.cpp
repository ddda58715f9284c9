#include "core/session/FolderMutes.hpp"

#include <algorithm>

namespace TessalyCore {

namespace {

void addOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

/// True when a track planned into `trackFolder` lies in the folder `path` or below it.
bool isInside(const std::string& trackFolder, const std::string& path) {
    return trackFolder == path || (trackFolder.size() > path.size() && trackFolder.starts_with(path) &&
                                   trackFolder[path.size()] == '/');
}

} // namespace

std::vector<std::string> FolderMutes::expand(const std::vector<std::string>& mutes, const SessionPlan& plan) {
    std::vector<std::string> expanded;
    for (const std::string& muted : mutes) {
        addOnce(expanded, muted);
        for (const PlannedFolder& folder : plan.folders) {
            if (folder.name != muted && folder.path != muted) continue;
            for (const PlannedTrack& track : plan.tracks)
                if (isInside(track.folder, folder.path)) addOnce(expanded, track.name);
        }
    }
    return expanded;
}

std::vector<PrintVersion> FolderMutes::expand(std::vector<PrintVersion> versions, const SessionPlan& plan) {
    for (PrintVersion& version : versions)
        version.mutes = expand(version.mutes, plan);
    return versions;
}

} // namespace TessalyCore
