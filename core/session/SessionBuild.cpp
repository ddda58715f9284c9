#include "core/session/SessionBuild.hpp"

#include "core/print/RecordError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace TessalyCore {

namespace {

/// `earlier` with each entry of `later` replacing the one of the same key, or appended.
template <class Entry, class Key>
std::vector<Entry> replacedOrAppended(std::vector<Entry> earlier, const std::vector<Entry>& later, Key key) {
    for (const Entry& entry : later) {
        const auto same = std::find_if(earlier.begin(), earlier.end(),
                                       [&](const Entry& each) { return key(each) == key(entry); });
        if (same == earlier.end())
            earlier.push_back(entry);
        else
            *same = entry;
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
    const auto inSession = [&](const std::string& name) {
        return std::find(sessionTracks.begin(), sessionTracks.end(), name) != sessionTracks.end();
    };
    const auto played = [&](const Track& track) {
        for (const auto& [name, paths] : files.byTrack) {
            if (!inSession(name)) continue;
            for (const std::string& path : paths) {
                if (track.file && path == *track.file) return true;
                if (!track.file && track.stems && std::filesystem::path(path).parent_path() == *track.stems) return true;
            }
        }
        return false;
    };
    SessionBuild kept = *this;
    std::erase_if(kept.tracks, [&](const Track& track) { return !inSession(track.name) && !played(track); });
    return kept;
}

std::vector<SessionBuild::Takes> SessionBuild::takesIn(const std::vector<std::string>& sessionTracks) const {
    std::vector<Takes> all;
    std::vector<const Track*> firsts; // the first take of each entry of `all`
    for (const Track& track : tracks) {
        if (!track.stems || std::find(sessionTracks.begin(), sessionTracks.end(), track.name) == sessionTracks.end())
            continue;
        std::size_t at = 0;
        while (at < all.size() && !(firsts[at]->stems == track.stems && all[at].planned == track.planned))
            ++at;
        if (at == all.size()) {
            all.push_back({track.planned, {track.name}});
            firsts.push_back(&track);
        } else if (track.file != firsts[at]->file || track.sha256 != firsts[at]->sha256) {
            all[at].tracks.push_back(track.name);
        }
    }
    std::erase_if(all, [](const Takes& takes) { return takes.tracks.size() < 2; });
    return all;
}

std::vector<std::string> SessionBuild::stemsFoldersIn(const std::vector<std::string>& sessionTracks) const {
    std::vector<std::string> folders;
    for (const Track& track : tracks) {
        if (!track.stems || std::find(sessionTracks.begin(), sessionTracks.end(), track.name) == sessionTracks.end())
            continue;
        if (std::find(folders.begin(), folders.end(), *track.stems) == folders.end()) folders.push_back(*track.stems);
    }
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
