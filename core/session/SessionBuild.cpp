#include "core/session/SessionBuild.hpp"

#include "core/print/RecordError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

namespace TessalyCore {

namespace {

/// `earlier` with each entry of `later` replacing the one of the same key, or appended.
template <class Entry, class Key>
std::vector<Entry> replacedOrAppended(std::vector<Entry> earlier, const std::vector<Entry>& later, Key key) {
    // Each key's first place, so a build of thousands of tracks is merged in n log n.
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < earlier.size(); ++i)
        place.emplace(key(earlier[i]), i);
    for (const Entry& entry : later) {
        const auto [same, added] = place.emplace(key(entry), earlier.size());
        if (added)
            earlier.push_back(entry);
        else
            earlier[same->second] = entry;
    }
    return earlier;
}

} // namespace

bool SessionBuild::isOf(const std::string& name, const std::optional<std::string>& path) const {
    return session == name && sessionPath == path;
}

SessionBuild SessionBuild::followedBy(const SessionBuild& later) const {
    SessionBuild both = *this;
    both.folders = replacedOrAppended(folders, later.folders, [](const Folder& folder) { return folder.path; });
    both.tracks = replacedOrAppended(tracks, later.tracks, [](const Track& track) { return track.name; });
    if (later.importing) both.importing = later.importing->empty() ? std::nullopt : later.importing;
    return both;
}

SessionBuild SessionBuild::keptIn(const std::vector<std::string>& sessionTracks, const TrackFiles& files) const {
    const std::set<std::string> inSession(sessionTracks.begin(), sessionTracks.end());
    // What the session's tracks play, and the folders of those files, each looked up once.
    std::set<std::string> playedFiles, playedFolders;
    for (const auto& [name, paths] : files.byTrack) {
        if (!inSession.contains(name)) continue;
        for (const std::string& path : paths) {
            playedFiles.insert(path);
            playedFolders.insert(std::filesystem::path(path).parent_path().string());
        }
    }
    const auto played = [&](const Track& track) {
        if (track.file) return playedFiles.contains(*track.file);
        return track.stems && playedFolders.contains(*track.stems);
    };
    SessionBuild kept = *this;
    std::erase_if(kept.tracks, [&](const Track& track) { return !inSession.contains(track.name) && !played(track); });
    return kept;
}

std::vector<SessionBuild::Takes> SessionBuild::takesIn(const std::vector<std::string>& sessionTracks) const {
    const std::set<std::string> inSession(sessionTracks.begin(), sessionTracks.end());
    std::vector<Takes> all;
    std::vector<const Track*> firsts; // the first take of each entry of `all`
    std::map<std::pair<std::string, std::string>, std::size_t> at; // stems folder, planned → entry
    for (const Track& track : tracks) {
        if (!track.stems || !inSession.contains(track.name)) continue;
        const auto [entry, added] = at.try_emplace({*track.stems, track.planned}, all.size());
        if (added) {
            all.push_back({track.planned, {track.name}});
            firsts.push_back(&track);
        } else if (track.file != firsts[entry->second]->file || track.sha256 != firsts[entry->second]->sha256) {
            all[entry->second].tracks.push_back(track.name);
        }
    }
    std::erase_if(all, [](const Takes& takes) { return takes.tracks.size() < 2; });
    return all;
}

std::vector<std::string> SessionBuild::stemsFoldersIn(const std::vector<std::string>& sessionTracks) const {
    const std::set<std::string> inSession(sessionTracks.begin(), sessionTracks.end());
    std::vector<std::string> folders;
    std::set<std::string> seen;
    for (const Track& track : tracks)
        if (track.stems && inSession.contains(track.name) && seen.insert(*track.stems).second)
            folders.push_back(*track.stems);
    return folders;
}

bool SessionBuild::made(const std::string& name, const std::string& stems, const std::string& sha256) const {
    return !sha256.empty() && std::any_of(tracks.begin(), tracks.end(), [&](const Track& track) {
               return track.name == name && track.stems == stems && track.sha256 == sha256;
           });
}

nlohmann::json SessionBuild::toJSON() const {
    return Support::RecordCoder::write(*this, {Support::KeyStyle::camelCase});
}

SessionBuild SessionBuild::fromJSON(const nlohmann::json& json) {
    try {
        return Support::RecordCoder::read<SessionBuild>(json, {Support::KeyStyle::camelCase});
    } catch (const Support::CodingError& error) {
        throw RecordError(RecordError::Kind::decoding, error.description());
    }
}

} // namespace TessalyCore
