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

/// The key of a track by its stem's file and bytes; empty for one kept without either.
std::string stemKey(const SessionBuild::Track& track) {
    if (!track.file || !track.sha256) return {};
    return *track.file + '\0' + *track.sha256;
}

/// `earlier` with each track of `later` in the place of the first one of its name or of its stem
/// (file and bytes), the others of either gone; or appended.
std::vector<SessionBuild::Track> tracksFollowedBy(const std::vector<SessionBuild::Track>& earlier,
                                                  const std::vector<SessionBuild::Track>& later) {
    using Track = SessionBuild::Track;
    std::vector<std::optional<Track>> merged(earlier.begin(), earlier.end());
    std::map<std::string, std::vector<std::size_t>> byName, byStem; // each key's places, in order
    const auto index = [&](std::size_t at) {
        byName[merged[at]->name].push_back(at);
        if (const std::string key = stemKey(*merged[at]); !key.empty()) byStem[key].push_back(at);
    };
    for (std::size_t at = 0; at < merged.size(); ++at)
        index(at);
    for (const Track& track : later) {
        // An index's place may hold another track by now: each is looked at again.
        const std::string key = stemKey(track);
        std::vector<std::size_t> same;
        for (std::size_t at : byName[track.name])
            if (merged[at] && merged[at]->name == track.name) same.push_back(at);
        if (!key.empty())
            for (std::size_t at : byStem[key])
                if (merged[at] && stemKey(*merged[at]) == key) same.push_back(at);
        if (same.empty()) {
            merged.push_back(track);
            index(merged.size() - 1);
            continue;
        }
        std::sort(same.begin(), same.end());
        for (std::size_t at : same)
            merged[at].reset();
        merged[same.front()] = track;
        index(same.front());
    }
    std::vector<Track> out;
    for (auto& track : merged)
        if (track) out.push_back(std::move(*track));
    return out;
}

} // namespace

bool SessionBuild::isOf(const std::string& name, const std::optional<std::string>& path) const {
    return session == name && sessionPath == path;
}

SessionBuild SessionBuild::followedBy(const SessionBuild& later) const {
    SessionBuild both = *this;
    both.folders = replacedOrAppended(folders, later.folders, [](const Folder& folder) { return folder.path; });
    // A later entry that says nothing of its aux (the note before an import, a record of an older
    // version) keeps what was known of it: the aux is still the one the earlier build made.
    std::map<std::string, const Folder*> earlierAux;
    for (const Folder& folder : folders)
        if (folder.aux) earlierAux.emplace(folder.path, &folder);
    for (Folder& folder : both.folders)
        if (const auto known = earlierAux.find(folder.path); !folder.aux && known != earlierAux.end()) {
            folder.aux = known->second->aux;
            folder.auxId = known->second->auxId;
        }
    both.tracks = tracksFollowedBy(tracks, later.tracks);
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
    // A track renamed by hand is known by its file: the one session track that plays it has its name now.
    const auto players = files.tracksByPath();
    std::vector<Track> renamed;
    for (Track& track : kept.tracks) {
        if (!inSession.contains(track.name) && track.file)
            if (const auto playing = players.find(*track.file); playing != players.end()) {
                std::vector<std::string> present;
                for (const std::string& name : playing->second)
                    if (inSession.contains(name)) present.push_back(name);
                if (present.size() == 1) track.name = present.front();
            }
        renamed.push_back(track);
    }
    kept.tracks = tracksFollowedBy({}, renamed);
    return kept;
}

SessionBuild SessionBuild::renamedAs(const std::vector<PTSLKit::PTSLTrack>& session) const {
    std::map<std::string, std::string> nameOf; // id → the session's name for it
    for (const PTSLKit::PTSLTrack& track : session)
        if (track.id && !track.id->empty()) nameOf.emplace(*track.id, track.name);
    std::set<std::string> names;
    for (const Track& track : tracks)
        names.insert(track.name);
    SessionBuild renamed = *this;
    for (Track& track : renamed.tracks) {
        if (!track.id) continue;
        const auto now = nameOf.find(*track.id);
        if (now == nameOf.end() || now->second == track.name || names.contains(now->second)) continue;
        names.erase(track.name);
        track.name = now->second;
        names.insert(track.name);
    }
    return renamed;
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
