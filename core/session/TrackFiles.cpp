#include "core/session/TrackFiles.hpp"

#include "core/session/BuildStop.hpp"

#include <algorithm>
#include <set>
#include <stop_token>
#include <string_view>
#include <unordered_map>

namespace TessalyCore {

namespace {

constexpr auto npos = std::string_view::npos;

std::string_view trimmedCell(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string_view> cellsOf(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const auto tab = line.find('\t', at);
        out.push_back(trimmedCell(line.substr(at, tab == npos ? npos : tab - at)));
        if (tab == npos) return out;
        at = tab + 1;
    }
}

/// Calls `each(line, offset)` for every line of `text` from `from` to `to`, without its line end.
template <class Each>
void forLines(std::string_view text, std::size_t from, std::size_t to, Each&& each) {
    while (from < to) {
        std::size_t end = text.find('\n', from);
        if (end == npos || end > to) end = to;
        each(text.substr(from, end - from), from);
        from = end + 1;
    }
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

/// The text's files and clips, and where its track listings lie.
struct Sections {
    std::multimap<std::string, std::string> files; ///< file name → path
    std::map<std::string, std::string> clips;      ///< clip name → file name
    /// Each track listing, from its first line to the next section's heading (or the text's end).
    std::vector<std::pair<std::size_t, std::size_t>> listings;
};

Sections sectionsOf(std::string_view text, const std::filesystem::path& volumes, const std::stop_token& stop) {
    enum class Section { none, files, clips, tracks } section = Section::none;
    Sections read;
    VolumeFolders volumeFolders(volumes);
    forLines(text, 0, text.size(), [&](std::string_view raw, std::size_t at) {
        heedStop(stop);
        const std::string_view line = trimmedCell(raw);
        const Section before = section;
        if (line.starts_with("O N L I N E  F I L E S")) section = Section::files;
        else if (line.starts_with("O N L I N E  C L I P S")) section = Section::clips;
        else if (line.starts_with("T R A C K  L I S T I N G")) section = Section::tracks;
        else if (line.starts_with("O F F L I N E") || line.starts_with("P L U G") || line.starts_with("M A R K E R S"))
            section = Section::none;
        if (before == Section::tracks && section != Section::tracks) read.listings.back().second = at;
        if (section == Section::tracks && before != Section::tracks)
            read.listings.emplace_back(std::min(text.size(), at + raw.size() + 1), text.size());
        if (line.empty() || line.find('\t') == npos) return;
        const auto cells = cellsOf(raw);
        if (cells.size() < 2) return;
        if (section == Section::files && cells[0] != "Filename")
            read.files.emplace(cells[0], folderOfText(std::string(cells[1]), volumeFolders) + std::string(cells[0]));
        else if (section == Section::clips && cells[0] != "CLIP NAME")
            read.clips[std::string(cells[0])] = cells[1];
    });
    return read;
}

/// Reads a track's listing past its name line by line: the files its EDL rows' clips come from,
/// each once, in order.
class EDLReader {
public:
    EDLReader(const Sections& sections, TrackFiles& result) : sections_(sections), result_(result) {}

    void start(const std::string& track) {
        paths_ = &result_.byTrack[track];
        listed_.clear();
        edl_ = false;
    }

    void line(std::string_view raw) {
        const std::string_view line = trimmedCell(raw);
        if (line.empty() || line.find('\t') == npos) {
            if (line.empty()) edl_ = false;
            return;
        }
        const auto cells = cellsOf(raw);
        if (cells[0] == "CHANNEL") {
            edl_ = true;
            return;
        }
        if (!paths_ || !edl_ || cells.size() < 3) return;
        const auto clip = sections_.clips.find(std::string(cells[2]));
        if (clip == sections_.clips.end()) return;
        // A file name two folders hold cannot say which of them the clip comes from, and a wrong
        // guess would take another song's track for this one's.
        if (sections_.files.count(clip->second) != 1) return;
        const std::string& path = sections_.files.find(clip->second)->second;
        if (listed_.insert(path).second) paths_->push_back(path);
    }

private:
    const Sections& sections_;
    TrackFiles& result_;
    std::vector<std::string>* paths_ = nullptr;
    std::set<std::string> listed_; // the track's paths so far, so a track of many clips reads in linear time
    bool edl_ = false;
};

/// The place after "TRACK NAME:" and its tab where `raw` begins a track's listing; npos otherwise.
std::size_t nameAt(std::string_view raw) {
    if (!trimmedCell(raw).starts_with("TRACK NAME:")) return npos;
    const auto tab = raw.find('\t');
    return tab != npos && trimmedCell(raw.substr(0, tab)) == "TRACK NAME:" ? tab + 1 : npos;
}

/// The session's track names split at their line ends, as a tree of lines: a node stands for a
/// name's beginning up to one of its line ends (or the whole name), so a listing's name is read
/// by looking up each of its lines once, never by hashing a longer and longer beginning again.
class NameLines {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    explicit NameLines(const std::vector<std::string>& names) : nodes_(1) {
        for (std::size_t n = 0; n < names.size(); ++n) {
            const std::string_view name = names[n];
            std::size_t node = 0;
            for (std::size_t from = 0;;) {
                const auto end = name.find('\n', from);
                const auto line = name.substr(from, end == npos ? npos : end - from);
                const auto [child, added] = children_.try_emplace({node, line}, nodes_.size());
                if (added) nodes_.emplace_back();
                nodes_[node].inner = true;
                node = child->second;
                if (end == npos) break;
                from = end + 1;
            }
            if (nodes_[node].name == none) nodes_[node].name = n;
        }
    }

    /// The node of `line` after `node`'s lines (0, the root, for the first line); none if no name
    /// reads so.
    std::size_t next(std::size_t node, std::string_view line) const {
        const auto child = children_.find({node, line});
        return child == children_.end() ? none : child->second;
    }
    /// The first name that ends at `node`; none if it is only a name's beginning.
    std::size_t name(std::size_t node) const { return node == none ? none : nodes_[node].name; }
    /// Whether some name goes on past `node` with a line end.
    bool goesOn(std::size_t node) const { return node != none && nodes_[node].inner; }

private:
    struct Node {
        std::size_t name = none;
        bool inner = false;
    };
    struct Key {
        std::size_t node;
        std::string_view line;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::string_view>{}(key.line) ^ (key.node * 0x9E3779B97F4A7C15ULL);
        }
    };
    std::vector<Node> nodes_;
    std::unordered_map<Key, std::size_t, KeyHash> children_;
};

/// Each listing taken by the track whose name it begins with: every name fitting there is a
/// candidate, a name with line ends taking the lines it spans (a listing's heading inside them
/// included). A track is read only from the one listing that it alone fits.
///
/// Each line of a name is looked up once per listing that reaches it. Listings overlap only where
/// names hold headings of their own; a text whose reading would look at more than a few times its
/// own bytes (as only a text made to be slow does) tells no track's files.
void readByNames(std::string_view text, const Sections& sections, const std::vector<std::string>& names,
                 TrackFiles& result, const std::stop_token& stop) {
    std::unordered_map<std::string_view, std::size_t> index; // name → its place in `names`
    for (std::size_t n = 0; n < names.size(); ++n)
        index.emplace(names[n], n);
    heedStop(stop);
    const NameLines lines(names);
    std::size_t budget = 4 * text.size() + 4096; // bytes the names' lookups may read
    bool overspent = false;
    struct Listing {
        std::size_t body = 0, end = 0;      ///< its lines past the name
        std::vector<std::size_t> fitting{}; ///< the names it begins with
    };
    std::vector<Listing> listings;
    for (const auto& [from, to] : sections.listings) {
        std::size_t past = from; // the end of the longest name taken so far: headings before it are in a name
        // `to` captured by name: clang 14 captures no structured binding.
        forLines(text, from, to, [&, to = to](std::string_view raw, std::size_t at) {
            if (overspent) return;
            heedStop(stop);
            const std::size_t name = at < past ? npos : nameAt(raw);
            if (name == npos) return;
            Listing listing;
            const std::size_t begin = at + name;
            std::size_t body = begin;
            const auto fits = [&](std::size_t n, std::size_t next) {
                if (n == NameLines::none) return;
                listing.fitting.push_back(n);
                body = std::max(body, next);
            };
            for (std::size_t line = begin, node = 0;;) {
                heedStop(stop);
                std::size_t end = text.find('\n', line);
                if (end == npos || end > to) end = to;
                const std::string_view read = text.substr(line, end - line);
                const bool padded = read.ends_with('\r');
                const std::size_t cost = (padded ? 2 : 1) * (read.size() + 1);
                if (cost > budget) {
                    overspent = true;
                    return;
                }
                budget -= cost;
                const std::size_t reached = lines.next(node, read);
                fits(lines.name(reached), std::min(end + 1, to));
                if (padded) fits(lines.name(lines.next(node, read.substr(0, read.size() - 1))), std::min(end + 1, to));
                if (end == to || !lines.goesOn(reached)) break;
                node = reached;
                line = end + 1;
            }
            // A name the text pads or splits with tabs, as the DAW lists a name without line ends.
            if (listing.fitting.empty()) {
                const auto cells = cellsOf(raw);
                if (cells.size() > 1)
                    if (const auto known = index.find(cells[1]); known != index.end())
                        fits(known->second, std::min(at + raw.size() + 1, to));
            }
            listing.body = std::max(body, std::min(at + raw.size() + 1, to));
            past = listing.body;
            if (!listings.empty() && listings.back().end == 0) listings.back().end = at;
            listings.push_back(std::move(listing));
        });
        if (overspent) break;
        if (!listings.empty() && listings.back().end == 0) listings.back().end = to;
    }
    if (overspent) {
        result.unread = names;
        return;
    }
    std::vector<std::vector<const Listing*>> taken(names.size());
    std::vector<bool> ambiguous(names.size(), false);
    for (const Listing& listing : listings) {
        std::vector<std::size_t> fitting = listing.fitting;
        std::sort(fitting.begin(), fitting.end());
        fitting.erase(std::unique(fitting.begin(), fitting.end()), fitting.end());
        if (fitting.size() == 1) taken[fitting.front()].push_back(&listing);
        else
            for (std::size_t n : fitting)
                ambiguous[n] = true;
    }
    EDLReader reader(sections, result);
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (ambiguous[n] || taken[n].size() != 1 || index.at(names[n]) != n) {
            result.unread.push_back(names[n]);
            continue;
        }
        reader.start(names[n]);
        const Listing& listing = *taken[n].front();
        forLines(text, listing.body, listing.end, [&](std::string_view raw, std::size_t) {
            heedStop(stop);
            reader.line(raw);
        });
    }
}

} // namespace

TrackFiles TrackFiles::parse(const std::string& text, const std::filesystem::path& volumes) {
    const Sections sections = sectionsOf(text, volumes, {});
    TrackFiles result;
    EDLReader reader(sections, result);
    for (const auto& [from, to] : sections.listings)
        forLines(text, from, to, [&](std::string_view raw, std::size_t) {
            const auto cells = cellsOf(raw);
            if (trimmedCell(raw).find('\t') != npos && cells[0] == "TRACK NAME:") reader.start(std::string(cells[1]));
            else reader.line(raw);
        });
    return result;
}

TrackFiles TrackFiles::parse(const std::string& text, const std::vector<std::string>& sessionTracks,
                             std::stop_token stop, const std::filesystem::path& volumes) {
    const Sections sections = sectionsOf(text, volumes, stop);
    TrackFiles result;
    readByNames(text, sections, sessionTracks, result, stop);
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
