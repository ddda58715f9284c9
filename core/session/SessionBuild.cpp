#include "core/session/SessionBuild.hpp"

#include "core/print/RecordError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <algorithm>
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
    return both;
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
