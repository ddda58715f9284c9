#include "core/session/SessionBuilder.hpp"

#include "PTSLKit/vocabulary/export/ExportSessionInfoAsText.hpp"
#include "PTSLKit/vocabulary/markers/CreateMemoryLocation.hpp"
#include "PTSLKit/vocabulary/tracks/CreateNewTracks.hpp"
#include "PTSLKit/vocabulary/import/ImportAudio.hpp"
#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/vocabulary/markers/GetMemoryLocations.hpp"
#include "PTSLKit/client/PTSLError.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "PTSLKit/vocabulary/tracks/RenameTargetTrack.hpp"
#include "core/session/BuildStop.hpp"
#include "core/session/SessionError.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <map>
#include <set>
#include <tuple>
#include <system_error>
#include <utility>

namespace TessalyCore {
namespace {

using namespace PTSLKit;

CreateNewTracks newTrack(const std::string& name, PTSLTrackFormat format, PTSLTrackType type) {
    return {.numberOfTracks = 1,
            .trackName = name,
            .trackFormat = format,
            .trackType = type,
            .trackTimebase = PTSLTrackTimebase::ttbSamples,
            .insertionPointPosition = PTSLTrackInsertionPoint::tiPointLast,
            .insertionPointTrackName = {}};
}

std::string errorText(const std::exception& error) {
    if (const auto* ptsl = dynamic_cast<const PTSLError*>(&error)) return ptsl->description();
    return error.what();
}

/// Whether `error` ends the build rather than one of its steps: the engineer cancelled, or the DAW
/// stopped answering. A step that went on past a DAW gone silent would wait out the answer limit
/// once more at every later request, and an unread track list taken for an empty session would
/// import the stems a second time once the DAW answers again.
bool endsTheBuild(const std::exception& error) {
    if (const auto* ptsl = dynamic_cast<const PTSLError*>(&error))
        return ptsl->kind() == PTSLError::Kind::stoppedAnswering;
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    return system && system->code() == std::errc::operation_canceled;
}

/// The session's tracks; nothing when the list cannot be read (an unreadable list counts as an
/// empty session). Cancellation and a DAW that stopped answering come out unchanged.
std::optional<std::vector<PTSLTrack>> readTracks(PTSLClient& client, std::stop_token stop) {
    try {
        return client.trackList(stop);
    } catch (const std::exception& error) {
        if (endsTheBuild(error)) throw;
        return std::nullopt;
    }
}

/// True for the name Pro Tools gives a track imported from a file called `fileName`: the
/// name itself, or the name, a dot and a number when that was taken.
bool isNameOfImport(const std::string& name, const std::string& fileName) {
    if (name == fileName) return true;
    if (name.size() < fileName.size() + 2 || !name.starts_with(fileName) || name[fileName.size()] != '.')
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(fileName.size()) + 1, name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool isAudio(const PTSLTrack& track) {
    return !track.type || *track.type == PTSLTrackType::audioTrack;
}

std::string stemsFolder(const PlannedTrack& track) {
    return track.stem.parent_path().string();
}

std::string digestOf(const SessionBuilder::Earlier& earlier, std::size_t t) {
    return t < earlier.sha256.size() ? earlier.sha256[t] : std::string();
}

/// For each planned track, the audio track of the session already made of its stem: first one
/// that plays the stem's very file, as the DAW says (`files`), unless the kept record says that
/// file had other bytes then (a new take written over the old); then, as the kept record says an
/// earlier build made it (same stems folder, same bytes), one with the planned name, then one
/// with the name the DAW gives its file's import (the earlier rename failed or the name was
/// taken). Names of the plan's folders, auxes and VCAs are never taken for a stem's track, and no
/// session track stands for two planned ones. Nothing where the session has none.
std::vector<std::optional<std::string>> heldTracks(const SessionPlan& plan, const SessionBuilder::Earlier& earlier,
                                                   const std::vector<PTSLTrack>& session,
                                                   const std::optional<TrackFiles>& files) {
    // Every look-up below goes through an index made once, so the matching is linear in the
    // session's tracks, their clips and the plan's stems.
    std::set<std::tuple<std::string, std::string, std::string>> made; // name, stems folder, SHA-256
    std::multimap<std::string, std::string> keptDigests;               // file → SHA-256 it had
    if (earlier.kept) {
        const auto note = [&](const SessionBuild::Track& track) {
            if (track.file && track.sha256) keptDigests.emplace(*track.file, *track.sha256);
        };
        for (const SessionBuild::Track& track : earlier.kept->tracks) {
            if (track.stems && track.sha256) made.emplace(track.name, *track.stems, *track.sha256);
            note(track);
        }
        if (earlier.kept->importing)
            for (const SessionBuild::Track& track : *earlier.kept->importing)
                note(track);
    }
    const auto own = [&](const std::string& name, std::size_t t) {
        const std::string digest = digestOf(earlier, t);
        return !digest.empty() && made.contains({name, stemsFolder(plan.tracks[t]), digest});
    };
    // A file the record knows with other bytes than the stem's now is another take of it.
    const auto sameBytes = [&](std::size_t t) {
        const std::string digest = digestOf(earlier, t);
        const auto [first, last] = keptDigests.equal_range(plan.tracks[t].stem.string());
        return std::all_of(first, last, [&](const auto& entry) { return entry.second == digest; });
    };
    std::set<std::string> others;
    for (const PlannedFolder& folder : plan.folders) {
        others.insert(folder.name);
        if (folder.aux) others.insert(*folder.aux);
    }
    for (const PlannedVCA& vca : plan.vcas)
        others.insert(vca.name);
    std::vector<std::string> candidates;
    std::map<std::string, std::size_t> place; // candidate → its place in the session
    for (const PTSLTrack& track : session)
        if (isAudio(track) && !others.contains(track.name) && place.emplace(track.name, candidates.size()).second)
            candidates.push_back(track.name);
    // The candidates by the file name an import would have given them ("Bass" for "Bass" and
    // "Bass.2"), in the session's order.
    std::map<std::string, std::vector<std::size_t>> byImportName;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const std::string& name = candidates[c];
        byImportName[name].push_back(c);
        const auto dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0 && isNameOfImport(name, name.substr(0, dot)))
            byImportName[name.substr(0, dot)].push_back(c);
    }

    std::vector<std::optional<std::string>> held(plan.tracks.size());
    std::set<std::string> taken;
    if (files) {
        const auto players = files->tracksByPath();
        for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
            if (!sameBytes(t)) continue;
            const auto playing = players.find(plan.tracks[t].stem.string());
            if (playing == players.end()) continue;
            // The track of the planned name first, as a rebuild's rename gave it; then the first
            // in the session's order.
            std::optional<std::size_t> best;
            for (const std::string& name : playing->second) {
                const auto at = place.find(name);
                if (at == place.end() || taken.contains(name)) continue;
                if (name == plan.tracks[t].name) {
                    best = at->second;
                    break;
                }
                if (!best || at->second < *best) best = at->second;
            }
            if (best) {
                held[t] = candidates[*best];
                taken.insert(candidates[*best]);
            }
        }
    }
    // A track the kept record knows by the DAW's id is the one a build made of that stem, whatever
    // it is called now.
    std::map<std::string, std::string> candidateOf; // id → the candidate that has it
    for (const PTSLTrack& track : session)
        if (track.id && !track.id->empty() && place.contains(track.name)) candidateOf.emplace(*track.id, track.name);
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<std::string>> byStem; // planned, stems, SHA-256
    if (earlier.kept)
        for (const SessionBuild::Track& track : earlier.kept->tracks)
            if (track.id && track.stems && track.sha256)
                if (const auto found = candidateOf.find(*track.id); found != candidateOf.end())
                    byStem[{track.planned, *track.stems, *track.sha256}].push_back(found->second);
    for (std::size_t t = 0; t < plan.tracks.size() && !byStem.empty(); ++t) {
        if (held[t] || digestOf(earlier, t).empty()) continue;
        const auto found = byStem.find({plan.tracks[t].name, stemsFolder(plan.tracks[t]), digestOf(earlier, t)});
        if (found == byStem.end()) continue;
        for (const std::string& name : found->second)
            if (taken.insert(name).second) {
                held[t] = name;
                break;
            }
    }
    for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
        const std::string& name = plan.tracks[t].name;
        if (!held[t] && !taken.contains(name) && own(name, t) && place.contains(name)) {
            held[t] = name;
            taken.insert(name);
        }
    }
    for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
        if (held[t]) continue;
        const auto named = byImportName.find(plan.tracks[t].stem.stem().string());
        if (named == byImportName.end()) continue;
        for (std::size_t c : named->second) {
            const std::string& candidate = candidates[c];
            if (!taken.contains(candidate) && own(candidate, t)) {
                held[t] = candidate;
                taken.insert(candidate);
                break;
            }
        }
    }
    return held;
}

/// What a build keeps of the track `name` it made (or is about to import) of `track`'s stem.
SessionBuild::Track builtTrack(const PlannedTrack& track, const std::string& name, const std::string& digest,
                               std::optional<std::string> id = std::nullopt) {
    return {name,
            track.name,
            track.folder,
            stemsFolder(track),
            digest.empty() ? std::nullopt : std::optional(digest),
            track.stem.string(),
            std::move(id)};
}

/// The track the import made of each planned track's stem, from `imported` (the new tracks in
/// the session's order): first by the name Pro Tools gives a file's track, then, for names not
/// foreseen, in order, as the import adds the files in the order sent. Nothing where no new
/// track is left.
std::vector<std::optional<std::string>> namesOfImports(const std::vector<PlannedTrack>& tracks,
                                                       const std::vector<std::string>& imported) {
    std::vector<std::optional<std::string>> given(tracks.size());
    std::vector<bool> taken(imported.size(), false);
    // The new tracks by the file name that gave them theirs, in order; each list is walked once.
    std::map<std::string, std::vector<std::size_t>> byFile;
    for (std::size_t i = 0; i < imported.size(); ++i) {
        byFile[imported[i]].push_back(i);
        const auto dot = imported[i].rfind('.');
        if (dot != std::string::npos && dot > 0 && isNameOfImport(imported[i], imported[i].substr(0, dot)))
            byFile[imported[i].substr(0, dot)].push_back(i);
    }
    std::map<std::string, std::size_t> next; // how far each list is used up
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const std::string file = tracks[t].stem.stem().string();
        const auto list = byFile.find(file);
        if (list == byFile.end()) continue;
        std::size_t& at = next[file];
        while (at < list->second.size() && taken[list->second[at]])
            ++at;
        if (at == list->second.size()) continue;
        taken[list->second[at]] = true;
        given[t] = imported[list->second[at]];
    }
    for (std::size_t t = 0, i = 0; t < tracks.size(); ++t) {
        if (given[t]) continue;
        while (i < imported.size() && taken[i])
            ++i;
        if (i == imported.size()) break;
        taken[i] = true;
        given[t] = imported[i];
    }
    return given;
}

/// The DAW's id of the session's track `name`; none where it has no such track or gave no id.
std::optional<std::string> idNamed(const std::vector<PTSLTrack>& session, const std::string& name) {
    for (const PTSLTrack& track : session)
        if (track.name == name) return track.id && !track.id->empty() ? track.id : std::nullopt;
    return std::nullopt;
}

/// The id of the aux an earlier build noted beside `folder`, when the session still has a track
/// of that id (under any name); none otherwise, and for a record kept before builds noted it.
std::optional<std::string> keptAux(const std::optional<SessionBuild>& kept, const PlannedFolder& folder,
                                   const std::vector<PTSLTrack>& session) {
    if (!kept) return std::nullopt;
    for (const SessionBuild::Folder& built : kept->folders) {
        if (built.path != folder.path || built.aux != folder.aux || !built.auxId) continue;
        for (const PTSLTrack& track : session)
            if (track.id == built.auxId) return built.auxId;
    }
    return std::nullopt;
}

} // namespace

SessionBuilder::SessionBuilder(std::shared_ptr<PTSLClient> client) : client_(std::move(client)) {}

std::vector<std::string> SessionBuilder::log() const {
    std::scoped_lock lock(mutex_);
    return log_;
}

void SessionBuilder::write(const std::string& line, const LineHandler& onLine) {
    {
        std::scoped_lock lock(mutex_);
        log_.push_back(line);
    }
    if (onLine) onLine(line);
}

std::map<std::string, std::string> SessionBuilder::givenNames() const {
    std::scoped_lock lock(mutex_);
    return given_;
}

std::vector<std::string> SessionBuilder::sessionNames(const std::vector<std::string>& names) const {
    std::scoped_lock lock(mutex_);
    std::vector<std::string> out;
    const auto add = [&out](const std::string& name) {
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    };
    for (const std::string& name : names) {
        const auto given = given_.find(name);
        if (given == given_.end() || kept_.contains(name)) add(name);
        if (given != given_.end()) add(given->second);
    }
    return out;
}

std::size_t SessionBuilder::imported() const {
    std::scoped_lock lock(mutex_);
    return imported_;
}

void SessionBuilder::build(const SessionPlan& plan, const LineHandler& onLine, std::stop_token stop) {
    build(plan, onLine, std::move(stop), Earlier{});
}

void SessionBuilder::build(const SessionPlan& plan, const LineHandler& onLine, std::stop_token stop,
                           const Earlier& earlier) {
    for (const std::string& clash : plan.nameClashes())
        write("warning: " + clash, onLine);

    // What the session has before this build; the tracks it creates are not added.
    const std::vector<PTSLTrack> session = readTracks(*client_, stop).value_or(std::vector<PTSLTrack>{});
    std::vector<std::string> names;
    for (const PTSLTrack& track : session)
        names.push_back(track.name);
    const std::optional<TrackFiles> files = plan.tracks.empty() ? std::nullopt : readFiles(names, stop);
    // The kept record under the names its tracks have now: one renamed by hand is the build's still.
    Earlier current = earlier;
    if (current.kept) current.kept = current.kept->renamedAs(session);
    {
        std::scoped_lock lock(mutex_);
        keptBefore_ = current.kept && files ? current.kept->keptIn(names, *files) : current.kept;
    }
    checkStalled(plan, current, session, files);
    checkOthers(plan, current, session, files, onLine);
    std::set<std::string> existing;
    for (const PTSLTrack& track : session)
        existing.insert(track.name);

    // An aux plays no file: one an earlier build noted is known by its id, whatever the engineer
    // has called it since, and otherwise by its planned name.
    std::vector<std::optional<std::string>> auxIds(plan.folders.size());
    std::vector<std::size_t> madeAuxes; // the folders whose aux this build creates
    for (std::size_t f = 0; f < plan.folders.size(); ++f) {
        heedStop(stop);
        const PlannedFolder& folder = plan.folders[f];
        if (!existing.contains(folder.name)) {
            client_->send(newTrack(folder.name, PTSLTrackFormat::tfStereo, PTSLTrackType::routingFolder),
                          stop);
            write("folder " + folder.name, onLine);
        }
        if (!folder.aux) continue;
        if (const auto kept = keptAux(current.kept, folder, session)) {
            auxIds[f] = kept;
        } else if (existing.contains(*folder.aux)) {
            auxIds[f] = idNamed(session, *folder.aux);
        } else {
            client_->send(newTrack(*folder.aux, PTSLTrackFormat::tfStereo, PTSLTrackType::aux), stop);
            write("aux " + *folder.aux, onLine);
            madeAuxes.push_back(f);
        }
    }

    for (const PlannedVCA& vca : plan.vcas)
        if (heedStop(stop); !existing.contains(vca.name)) {
            client_->send(newTrack(vca.name, PTSLTrackFormat::tfMono, PTSLTrackType::vca), stop);
            write("VCA " + vca.name, onLine);
        }

    std::vector<std::optional<std::string>> made, ids;
    if (!plan.tracks.empty()) {
        // The session with what this build created, so the auxes it made are known by their ids too.
        const std::vector<PTSLTrack> listed = readTracks(*client_, stop).value_or(std::vector<PTSLTrack>{});
        for (std::size_t f : madeAuxes)
            auxIds[f] = idNamed(listed, *plan.folders[f].aux);
        made = importTracks(plan, current, files, listed, ids, onLine, stop);
    }
    keepMade(plan, current, made, ids, auxIds);

    createMarkers(plan, onLine, stop);

    if (!plan.mutes.empty()) {
        const std::vector<std::string> mutes = sessionNames(plan.mutes);
        client_->setMute(mutes, true, stop);
        write(fmt::format("muted {}", fmt::join(mutes, ", ")), onLine);
    }

    for (const PlannedFolder& folder : plan.folders)
        if (folder.bus)
            write("route " + folder.name + " \u2192 " + *folder.bus +
                      " by hand (no bus-assignment-by-name command at PTSL 2025.10)",
                  onLine);
}

std::optional<TrackFiles> SessionBuilder::readFiles(const std::vector<std::string>& sessionTracks,
                                                    std::stop_token stop) {
    ExportSessionInfoAsText request = ExportSessionInfoAsText::make(false, false);
    request.includeFileList = true;
    request.includeClipList = true;
    request.includeTrackEdls = true;
    try {
        const auto answer = client_->send(request, stop);
        if (!answer.sessionInfo || answer.sessionInfo->empty()) return std::nullopt;
        return TrackFiles::parse(*answer.sessionInfo, sessionTracks, stop);
    } catch (const std::exception& error) {
        if (endsTheBuild(error)) throw;
        return std::nullopt; // a DAW that does not say: the kept record alone tells the tracks
    }
}

void SessionBuilder::checkStalled(const SessionPlan& plan, const Earlier& earlier,
                                  const std::vector<PTSLTrack>& session, const std::optional<TrackFiles>& files) {
    if (files || !earlier.kept || !earlier.kept->importing) return;
    const std::vector<std::optional<std::string>> held = heldTracks(plan, earlier, session, files);
    std::set<std::string> taken;
    for (const auto& name : held)
        if (name) taken.insert(*name);
    std::vector<std::string> maybe; // tracks the stopped import may have made
    std::set<std::string> pending, maybeSeen;
    for (const SessionBuild::Track& track : *earlier.kept->importing)
        if (track.file) pending.insert(*track.file);
    std::set<std::string> importedFiles; // the file names whose imports may have made tracks
    for (std::size_t t = 0; t < plan.tracks.size(); ++t)
        if (!held[t] && pending.contains(plan.tracks[t].stem.string()))
            importedFiles.insert(plan.tracks[t].stem.stem().string());
    // In the order of the plan's stems, then the session's tracks, as the engineer reads them.
    std::map<std::string, std::vector<std::string>> byFile;
    for (const PTSLTrack& track : session) {
        if (!isAudio(track) || taken.contains(track.name)) continue;
        const auto dot = track.name.rfind('.');
        for (const std::string& file :
             {track.name, dot == std::string::npos ? std::string() : track.name.substr(0, dot)})
            if (importedFiles.contains(file) && isNameOfImport(track.name, file)) byFile[file].push_back(track.name);
    }
    for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
        if (held[t] || !pending.contains(plan.tracks[t].stem.string())) continue;
        const auto found = byFile.find(plan.tracks[t].stem.stem().string());
        if (found == byFile.end()) continue;
        for (const std::string& name : found->second)
            if (maybeSeen.insert(name).second) maybe.push_back(name);
    }
    if (maybe.empty()) return;
    throw SessionError(SessionError::Kind::stoppedImport,
                       fmt::format("an earlier build of these stems stopped during its import, and the session has "
                                   "{} {} that it may have made; Pro Tools does not say which files its tracks "
                                   "play, so importing again could put these stems in twice: remove {} in Pro "
                                   "Tools and build again; nothing was imported",
                                   maybe.size() == 1 ? "a track" : "tracks", fmt::join(maybe, ", "),
                                   maybe.size() == 1 ? "it" : "them"));
}

void SessionBuilder::checkOthers(const SessionPlan& plan, const Earlier& earlier, const std::vector<PTSLTrack>& session,
                                 const std::optional<TrackFiles>& files, const LineHandler& onLine) {
    const std::vector<std::optional<std::string>> held = heldTracks(plan, earlier, session, files);
    std::vector<std::string> stems;  // the stems folders of what this build imports
    std::vector<std::string> named;  // the session's tracks of the planned names those would have
    std::vector<std::string> takes;  // "Lead Vox 2.wav is a new take of Lead Vox", for such tracks
    std::set<std::string> audio, stemsSeen, namedSeen;
    for (const PTSLTrack& track : session)
        if (isAudio(track)) audio.insert(track.name);
    std::multimap<std::string, const SessionBuild::Track*> keptByName;
    if (earlier.kept)
        for (const SessionBuild::Track& each : earlier.kept->tracks)
            keptByName.emplace(each.name, &each);
    for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
        if (held[t]) continue;
        const PlannedTrack& track = plan.tracks[t];
        if (stemsSeen.insert(stemsFolder(track)).second) stems.push_back(stemsFolder(track));
        if (!audio.contains(track.name) || namedSeen.contains(track.name)) continue;
        // A track an earlier build made of the same stem, from another file or other bytes; a
        // record kept before builds noted either cannot tell a take from another song's track.
        const std::string digest = digestOf(earlier, t);
        const auto [first, last] = keptByName.equal_range(track.name);
        const bool earlierTake = std::any_of(first, last, [&](const auto& entry) {
            const SessionBuild::Track& each = *entry.second;
            return each.planned == track.name && each.stems == stemsFolder(track) &&
                   ((each.sha256 && *each.sha256 != digest) || (each.file && *each.file != track.stem.string()));
        });
        if (earlierTake) {
            takes.push_back(fmt::format("{} is a new take of {}", track.stem.filename().string(), track.name));
        } else {
            named.push_back(track.name);
            namedSeen.insert(track.name);
        }
    }
    if (stems.empty()) return;
    // A track whose files the session's text does not tell may play a stem this build imports.
    std::vector<std::string> unread;
    if (files) {
        std::set<std::string> taken;
        for (const auto& name : held)
            if (name) taken.insert(*name);
        for (const std::string& name : files->unread)
            if (audio.contains(name) && !taken.contains(name)) unread.push_back(Support::Text::shown(name));
    }
    std::vector<std::string> others;  // the stems folders of other songs whose tracks are there
    if (earlier.kept) {
        std::vector<std::string> names;
        for (const PTSLTrack& track : session)
            names.push_back(track.name);
        std::set<std::string> planned;
        for (const PlannedTrack& track : plan.tracks)
            planned.insert(stemsFolder(track));
        for (const std::string& folder : earlier.kept->stemsFoldersIn(names))
            if (!planned.contains(folder)) others.push_back(folder);
    }
    if (others.empty() && named.empty() && takes.empty() && unread.empty()) return;
    const std::string unreadText =
        unread.empty() ? ""
                       : fmt::format("the session's text from Pro Tools does not tell which files {} {} {}",
                                     unread.size() == 1 ? "the track" : "the tracks", fmt::join(unread, ", "),
                                     unread.size() == 1 ? "plays" : "play");
    const std::string newTakes =
        takes.empty() ? "" : fmt::format("{}, which the session holds already", fmt::join(takes, "; "));

    const std::string from = fmt::format("{}", fmt::join(others, ", "));
    const std::string tracks = fmt::format("{} named {}", named.size() == 1 ? "a track" : "tracks", fmt::join(named, ", "));
    const std::string to = fmt::format("{}", fmt::join(stems, ", "));
    if (!earlier.importBeside) {
        std::string what = others.empty() ? "" : "the session holds the tracks of an earlier build, from " + from;
        if (!named.empty())
            what += (what.empty() ? "the session has " : "; it has ") + tracks + " that no build of these stems made";
        if (!takes.empty()) what += (what.empty() ? "" : "; ") + newTakes;
        if (!unread.empty()) what += (what.empty() ? "" : "; ") + unreadText;
        // New takes alone are asked about as such: the session holds nothing of another song's.
        throw SessionError(others.empty() && named.empty() && unread.empty() ? SessionError::Kind::newTakes
                                                           : SessionError::Kind::otherTracks,
                           what + ": this build would import the stems of " + to +
                               " beside them, and every print would hold both; nothing was imported");
    }
    // Said before anything is imported, where the engineer reads the build's log.
    if (!others.empty())
        write("\u26A0\uFE0E the session holds the tracks of an earlier build, from " + from +
                  ": this build adds the stems of " + to +
                  " to them, and every print will hold both; remove the earlier tracks in Pro Tools, or build into a "
                  "session of its own",
              onLine);
    if (!named.empty())
        write("\u26A0\uFE0E the session has " + tracks +
                  " that no build of these stems made: their stems are imported beside them, under the names Pro "
                  "Tools gives",
              onLine);
    if (!takes.empty())
        write("\u26A0\uFE0E " + newTakes +
                  ": the new take is imported beside the earlier one, under the name Pro Tools gives, and every "
                  "print will hold both until one is removed in Pro Tools",
              onLine);
    if (!unread.empty())
        write("\u26A0\uFE0E " + unreadText + ": the stems of " + to +
                  " are imported beside " + (unread.size() == 1 ? "it" : "them") +
                  ", and every print will hold a stem twice if one of them plays it",
              onLine);
}

std::vector<std::optional<std::string>> SessionBuilder::importTracks(const SessionPlan& plan, const Earlier& earlier,
                                                                     const std::optional<TrackFiles>& files,
                                                                     const std::vector<PTSLTrack>& session,
                                                                     std::vector<std::optional<std::string>>& ids,
                                                                     const LineHandler& onLine, std::stop_token stop) {
    std::set<std::string> before;
    std::map<std::string, std::string> idOf; // the DAW's id of each track, by its name before the renames
    for (const PTSLTrack& track : session) {
        before.insert(track.name);
        if (track.id && !track.id->empty()) idOf.emplace(track.name, *track.id);
    }
    std::vector<bool> importedNow(plan.tracks.size(), false); // imported by this build, so its to name

    // A stem an earlier build brought in is there already: importing it again would double it on
    // a numbered track and every print would carry it twice. Only the kept record tells it from
    // another song's track of the same name, which this song's print must not carry instead.
    std::vector<std::optional<std::string>> given = heldTracks(plan, earlier, session, files);
    // A track an earlier build's import left unanswered still has the name the DAW gave its
    // file: that build never got to name it, so this one does.
    for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
        const auto& pending = earlier.kept ? earlier.kept->importing : std::nullopt;
        if (given[t] && pending && isNameOfImport(*given[t], plan.tracks[t].stem.stem().string()) &&
            std::any_of(pending->begin(), pending->end(), [&](const SessionBuild::Track& track) {
                return track.file == plan.tracks[t].stem.string();
            }))
            importedNow[t] = true;
    }
    std::vector<PlannedTrack> wanted;
    std::vector<std::size_t> wantedAt;
    for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
        if (given[t]) {
            write("skipped " + plan.tracks[t].stem.filename().string() + ": the session already has its track " +
                      *given[t],
                  onLine);
            continue;
        }
        wanted.push_back(plan.tracks[t]);
        wantedAt.push_back(t);
    }
    {
        std::scoped_lock lock(mutex_);
        held_ += plan.tracks.size() - wanted.size();
    }

    std::set<std::string> names = before; // every track name the session has now
    if (!wanted.empty()) {
        std::vector<std::string> paths;
        for (const PlannedTrack& track : wanted)
            paths.push_back(track.stem.string());
        const std::size_t sent = paths.size();
        // Should the DAW leave the import unanswered and carry it out later, the next build
        // must know these stems' tracks rather than import them again.
        noteImport(plan, earlier, wantedAt, onLine);
        const ImportResponse answer = client_->send(
            ImportAudio::make(PTSLAudioData::make(
                std::move(paths), true, PTSLMediaDestination::mdNewTrack, PTSLMediaLocation::mlSessionStart,
                {PTSLSpotLocationType::start, {}, PTSLTrackOffsetOptions::timeCode})),
            stop);
        const std::size_t count = answer.fileList ? answer.fileList->size() : sent;
        {
            std::scoped_lock lock(mutex_);
            imported_ += count;
        }
        write("imported " + std::to_string(count) + " stem(s) at the session start", onLine);

        // Pro Tools names an imported track after its file, without the extension, unless a
        // track of that name exists; then it appends ".1", ".2", …. Read what it did rather than
        // guess.
        std::optional<std::vector<PTSLTrack>> after;
        try {
            after = client_->trackList(stop);
        } catch (const std::exception& error) {
            if (endsTheBuild(error)) throw;
            write("could not read the track names after the import (" + errorText(error) +
                      "); taking the files' names",
                  onLine);
        }
        std::vector<std::string> imported; // the tracks the import added, in the session's order
        for (const PTSLTrack& track : after.value_or(std::vector<PTSLTrack>{})) {
            names.insert(track.name);
            if (track.id && !track.id->empty()) idOf.insert_or_assign(track.name, *track.id);
            if (!before.contains(track.name) && isAudio(track)) imported.push_back(track.name);
        }
        std::vector<std::optional<std::string>> importedNames(wanted.size());
        if (after)
            importedNames = namesOfImports(wanted, imported);
        else
            for (std::size_t w = 0; w < wanted.size(); ++w)
                importedNames[w] = wanted[w].stem.stem().string();
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            given[wantedAt[w]] = importedNames[w];
            importedNow[wantedAt[w]] = true;
        }
    }

    ids.assign(plan.tracks.size(), std::nullopt);
    for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
        heedStop(stop);
        const PlannedTrack& track = plan.tracks[t];
        if (given[t])
            if (const auto id = idOf.find(*given[t]); id != idOf.end()) ids[t] = id->second;
        if (!given[t]) {
            write("found no track for " + track.stem.filename().string() + " after the import; " +
                      track.name + " left as it is",
                  onLine);
            continue;
        }
        const std::string current = *given[t];
        if (current == track.name) continue;
        bool renamed = false, kept = false;
        if (!importedNow[t]) {
            // A track an earlier build made keeps the name it has: the engineer may have given it
            // that name by hand.
            kept = names.contains(track.name);
        } else if (names.contains(track.name)) {
            kept = true;
            write("track " + track.name + " stays " + current + ": the session already has a track named " +
                      track.name,
                  onLine);
        } else {
            const std::string change = current + " \u2192 " + track.name;
            try {
                client_->send(RenameTargetTrack{.trackId = {}, .newName = track.name, .currentName = current},
                              stop);
                renamed = true;
            } catch (const std::exception& error) {
                if (endsTheBuild(error)) throw;
                write("could not rename " + change + ": " + errorText(error), onLine);
            }
            if (renamed) {
                names.erase(current);
                names.insert(track.name);
                write("renamed " + change, onLine);
                given[t] = track.name;
            }
        }
        std::scoped_lock lock(mutex_);
        if (renamed) {
            given_.erase(track.name);
            kept_.erase(track.name);
        } else {
            given_.insert_or_assign(track.name, current);
            if (kept)
                kept_.insert(track.name);
            else
                kept_.erase(track.name);
        }
    }
    return given;
}

void SessionBuilder::noteImport(const SessionPlan& plan, const Earlier& earlier,
                                const std::vector<std::size_t>& wantedAt, const LineHandler& onLine) {
    if (!earlier.noteImport) return;
    SessionBuild note;
    for (const PlannedFolder& folder : plan.folders)
        note.folders.push_back({folder.path, folder.name});
    note.importing.emplace();
    for (std::size_t t : wantedAt)
        note.importing->push_back(builtTrack(plan.tracks[t], plan.tracks[t].stem.stem().string(), digestOf(earlier, t)));
    try {
        earlier.noteImport(note);
    } catch (const std::exception& error) {
        write("could not note the import before it (" + errorText(error) +
                  "); should Pro Tools leave it unanswered, the next build cannot tell its tracks",
              onLine);
    }
}

void SessionBuilder::keepMade(const SessionPlan& plan, const Earlier& earlier,
                              const std::vector<std::optional<std::string>>& names,
                              const std::vector<std::optional<std::string>>& ids,
                              const std::vector<std::optional<std::string>>& auxIds) {
    SessionBuild made;
    for (std::size_t f = 0; f < plan.folders.size(); ++f) {
        const PlannedFolder& folder = plan.folders[f];
        made.folders.push_back({folder.path, folder.name, folder.aux, f < auxIds.size() ? auxIds[f] : std::nullopt});
    }
    for (std::size_t t = 0; t < plan.tracks.size() && t < names.size(); ++t)
        if (names[t])
            made.tracks.push_back(builtTrack(plan.tracks[t], *names[t], digestOf(earlier, t),
                                             t < ids.size() ? ids[t] : std::nullopt));
    std::scoped_lock lock(mutex_);
    made_ = made_.followedBy(made);
    // The import was answered: nothing of it is pending any longer.
    if (!plan.tracks.empty()) made_.importing.emplace();
}

std::size_t SessionBuilder::held() const {
    std::scoped_lock lock(mutex_);
    return held_;
}

std::optional<SessionBuild> SessionBuilder::keptBefore() const {
    std::scoped_lock lock(mutex_);
    return keptBefore_;
}

SessionBuild SessionBuilder::made(std::string session, std::optional<std::string> path) const {
    std::scoped_lock lock(mutex_);
    SessionBuild made = made_;
    made.session = std::move(session);
    made.sessionPath = std::move(path);
    return made;
}

void SessionBuilder::createMarkers(const SessionPlan& plan, const LineHandler& onLine, std::stop_token stop) {
    if (plan.markers.empty()) return;
    std::vector<PTSLMemoryLocation> existing;
    try {
        existing = client_->send(GetMemoryLocations{}, stop).memoryLocations;
    } catch (const std::exception& error) {
        if (endsTheBuild(error)) throw;
        write("could not read the memory locations (" + errorText(error) + "); numbering from 1", onLine);
    }
    std::int64_t number = 0;
    for (const PTSLMemoryLocation& location : existing)
        number = std::max(number, location.number.value_or(0));

    for (const SessionPlan::Pair& marker : plan.markers) {
        heedStop(stop);
        const std::string text = "marker " + marker.name + " at " + marker.time;
        const auto there =
            std::find_if(existing.begin(), existing.end(), [&](const PTSLMemoryLocation& location) {
                return location.name == marker.name && location.startTime == marker.time;
            });
        if (there != existing.end()) {
            write(text + " is there already" +
                      (there->number ? " (memory location " + std::to_string(*there->number) + ")" : ""),
                  onLine);
            continue;
        }
        client_->send(CreateMemoryLocation::make(++number, marker.name, marker.time, {},
                                                 PTSLMemoryLocationReference::mlrAbsolute, {}, 0),
                      stop);
        write(text, onLine);
    }
}

} // namespace TessalyCore
