#include "core/session/TrackFiles.hpp"

#include <algorithm>
#include <set>
#include <sstream>

namespace TessalyCore {

namespace {

std::string trimmedCell(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> cellsOf(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream stream(line);
    for (std::string cell; std::getline(stream, cell, '\t');)
        out.push_back(trimmedCell(cell));
    return out;
}

/// The folder a DAW's volume is mounted as: a folder of `volumes` named after it, unless that
/// is the root (the start-up volume's entry is a link to it); else the root. Asked once per
/// volume.
class VolumeFolders {
public:
    explicit VolumeFolders(std::filesystem::path volumes) : volumes_(std::move(volumes)) {}

    std::string of(const std::string& volume) {
        const auto known = folders_.find(volume);
        if (known != folders_.end()) return known->second;
        namespace fs = std::filesystem;
        std::string folder = "/";
        std::error_code error;
        const fs::path mount = volumes_ / volume;
        if (!volume.empty() && volume.find('/') == std::string::npos && volume != "." && volume != ".." &&
            fs::is_directory(mount, error) && !fs::equivalent(mount, "/", error) && !error)
            folder = mount.string() + "/";
        return folders_.emplace(volume, folder).first->second;
    }

private:
    std::filesystem::path volumes_;
    std::map<std::string, std::string> folders_;
};

/// "/Stems/Song/" as it is; "Audio Drive:Stems:Song:" as its volume's folder and the rest.
std::string folderOfText(std::string folder, VolumeFolders& volumes) {
    if (folder.find('/') == std::string::npos && folder.find(':') != std::string::npos) {
        const auto colon = folder.find(':');
        std::string rest = folder.substr(colon + 1);
        std::replace(rest.begin(), rest.end(), ':', '/');
        folder = volumes.of(folder.substr(0, colon)) + rest;
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

TrackFiles TrackFiles::parse(const std::string& text, const std::filesystem::path& volumes) {
    enum class Section { none, files, clips, tracks } section = Section::none;
    std::multimap<std::string, std::string> files; // file name → path
    std::map<std::string, std::string> clips;      // clip name → file name
    TrackFiles result;
    VolumeFolders volumeFolders(volumes);
    // The paths each track's list holds, so a track of many clips is read in linear time.
    std::map<std::string, std::set<std::string>> listed;
    std::string track;     // the track whose listing is being read
    bool edl = false;      // past its EDL's header line
    std::stringstream stream(text);
    for (std::string raw; std::getline(stream, raw);) {
        const std::string line = trimmedCell(raw);
        if (line.starts_with("O N L I N E  F I L E S")) section = Section::files;
        else if (line.starts_with("O N L I N E  C L I P S")) section = Section::clips;
        else if (line.starts_with("T R A C K  L I S T I N G")) section = Section::tracks;
        else if (line.starts_with("O F F L I N E") || line.starts_with("P L U G") || line.starts_with("M A R K E R S"))
            section = Section::none;
        if (line.empty() || line.find('\t') == std::string::npos) {
            if (line.empty()) edl = false;
            continue;
        }
        const std::vector<std::string> cells = cellsOf(raw);
        switch (section) {
        case Section::files:
            if (cells.size() >= 2 && cells[0] != "Filename") files.emplace(cells[0], folderOfText(cells[1], volumeFolders) + cells[0]);
            break;
        case Section::clips:
            if (cells.size() >= 2 && cells[0] != "CLIP NAME") clips[cells[0]] = cells[1];
            break;
        case Section::tracks:
            if (cells[0] == "TRACK NAME:") {
                track = cells.size() > 1 ? cells[1] : std::string();
                result.byTrack[track];
                edl = false;
            } else if (cells[0] == "CHANNEL") {
                edl = true;
            } else if (edl && cells.size() >= 3) {
                const auto clip = clips.find(cells[2]);
                if (clip == clips.end()) break;
                // A file name two folders hold cannot say which of them the clip comes from, and
                // a wrong guess would take another song's track for this one's.
                if (files.count(clip->second) != 1) break;
                const std::string& path = files.find(clip->second)->second;
                if (listed[track].insert(path).second) result.byTrack[track].push_back(path);
            }
            break;
        case Section::none:
            break;
        }
    }
    return result;
}

bool TrackFiles::plays(const std::string& name, const std::string& path) const {
    const auto found = byTrack.find(name);
    return found != byTrack.end() && std::find(found->second.begin(), found->second.end(), path) != found->second.end();
}

std::map<std::string, std::vector<std::string>> TrackFiles::tracksByPath() const {
    std::map<std::string, std::vector<std::string>> tracks;
    for (const auto& [name, paths] : byTrack)
        for (const std::string& path : paths)
            tracks[path].push_back(name);
    return tracks;
}

} // namespace TessalyCore
