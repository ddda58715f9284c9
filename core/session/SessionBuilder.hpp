#pragma once

#include "core/session/SessionBuild.hpp"
#include "core/session/SessionPlan.hpp"
#include "core/session/TrackFiles.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace PTSLKit {
class PTSLClient;
struct PTSLTrack;
}

namespace TessalyCore {

/// Carries out a SessionPlan in the session open in Pro Tools: folder, aux and VCA tracks the
/// session lacks, one import at the session start of every stem whose track the session does not
/// hold yet, renames to the planned names, markers the session lacks, mutes, and a note per
/// folder bus to route by hand. Writes one log line per completed step and per stem skipped,
/// after a warning per name clash the plan holds.
///
/// A stem's track is held when an audio track of the session that no folder, aux or VCA of the
/// plan is called plays the stem's very file, as the DAW's session text says (unless the kept
/// record says that file had other bytes then), or has the DAW's id the kept build record gives
/// that stem's track (whatever it is called now), or has its planned name or the name the DAW
/// gives its file's import ("Bass DI", "Bass DI.1") and the kept build record says an earlier
/// build made it of a stem of the same stems folder with the same bytes: building the same plan
/// again imports nothing twice. The session's text is read under the track list's very names,
/// so a name with a line end keeps its files; an audio track the text does not tell the files
/// of stops a build that would import with SessionError(otherTracks), as another song's tracks
/// do, since it may play one of the stems. Only the tracks a build imports are renamed to the planned names;
/// a held track keeps the name it has (the engineer may have renamed it by hand), and the build
/// works with that name as with one Pro Tools gave. Another song of the same recipe plans the same names (Kick, Bass, Lead
/// Vocal); its tracks are never taken for this one's.
///
/// What a build asks the DAW to import is noted (Earlier::noteImport) before it asks: a DAW that
/// leaves the import unanswered past the answer limit may still carry it out. A later build knows
/// those tracks by their files; where the DAW does not say which files its tracks play and the
/// session has tracks of the names that import gives, it stops with SessionError(stoppedImport)
/// rather than import the stems twice.
///
/// Before anything is created, a build that would import stems into a session holding tracks no
/// build of these stems made (of a planned name, or built from another stems folder), or an
/// earlier take of a stem it imports (another file or other bytes for the same stem), stops with
/// SessionError(otherTracks) saying which (newTakes where earlier takes alone are in the way),
/// unless told to import beside them: then the DAW names
/// each new track as it does any duplicate ("Kick.1"), and a warning says so before the import.
///
/// Names in a session are unique, so Pro Tools may give an imported track another name than
/// its file's ("Bass.1" beside a folder "Bass"). The builder reads the track names after the
/// import and works with the names Pro Tools gave; a planned name that cannot be had is logged
/// and the track keeps the name it was given.
///
/// An aux plays no file: one the kept record says an earlier build made or found beside a folder
/// of the same path and planned aux name is known by its DAW id while the session has a track of
/// that id, whatever it is called now, and is not made again; without that id (a record kept
/// before builds noted it, a DAW that gives none) an aux is there when a track has its planned name.
///
/// Thread rule: any thread. The log sits behind a mutex that is never held while a request
/// runs or the line handler is called. `stop` reaches the client's requests, which end with their
/// cancellation error, the reading of the session's text and the steps between tracks, which end
/// with the same error.
class SessionBuilder {
public:
    /// Receives each log line right after it was appended to the log, on the building thread.
    using LineHandler = std::function<void(const std::string& line)>;

    /// What tells the session's tracks that earlier builds of these stems made from the others.
    struct Earlier {
        /// What the builds into this session made, as kept; none: no track is known as built.
        std::optional<SessionBuild> kept{};
        /// The SHA-256 of each planned track's stem, in plan order; "" (or missing) where it
        /// could not be read: such a stem has no track of its own yet.
        std::vector<std::string> sha256{};
        /// Import beside tracks no build of these stems made rather than stop before the import.
        bool importBeside = false;
        /// Keeps what the build is about to ask the DAW to import (the plan's folders and the
        /// pending imports, without the session's name and path), before it asks: called on the
        /// building thread. A throw is logged and the build goes on.
        std::function<void(const SessionBuild& note)> noteImport{};
    };

    /// Holds the client for the builder's whole life; sends nothing.
    explicit SessionBuilder(std::shared_ptr<PTSLKit::PTSLClient> client);

    /// Every line written so far, oldest first; a second build appends to the first's lines.
    std::vector<std::string> log() const;

    /// Planned track name → the name that track has in the session, for every planned track of
    /// the builds so far that Pro Tools gave another name and that kept it.
    std::map<std::string, std::string> givenNames() const;

    /// `names` (mutes, as a rule) as they are in the session: a planned track's name becomes the
    /// name Pro Tools gave it; where the name also stays in the session (the folder whose name
    /// the track could not have) both are kept. Order kept, no name twice.
    std::vector<std::string> sessionNames(const std::vector<std::string>& names) const;

    /// What the builds so far made, as kept for the session `session` at `path`: the folders of
    /// their plans and each stem's track under its session name. A build counts once its
    /// tracks are imported and named; one that ended before leaves only the earlier builds'.
    SessionBuild made(std::string session, std::optional<std::string> path) const;

    /// Builds `plan` step by step, each request answered before the next is sent. A marker the
    /// session already has (same name, same start) is skipped; new ones are numbered after the
    /// highest memory location there is, so building again into a session goes through. A
    /// failing track list before the import counts as an empty session; one after the import,
    /// a failing memory-location list and a failing rename are logged and the build goes on
    /// (with the files' names, numbering from 1). Any other failed request ends the build with
    /// the client's error, unchanged (as a rule a PTSLError), leaving the lines and the work
    /// done so far in place. `earlier` tells which tracks of the session are the stems' own
    /// (see the class): the session's other tracks in the way end the build with
    /// SessionError(otherTracks or newTakes) before any request that changes the session.
    void build(const SessionPlan& plan, const LineHandler& onLine, std::stop_token stop, const Earlier& earlier);
    /// Builds `plan` with nothing known of earlier builds.
    void build(const SessionPlan& plan, const LineHandler& onLine = {}, std::stop_token stop = {});

    /// How many stems the builds so far imported, as the DAW's answers count them.
    std::size_t imported() const;
    /// How many planned tracks the builds so far found in the session already and did not import.
    std::size_t held() const;

    /// The kept record the latest build was given (Earlier::kept), its tracks under the names the
    /// session gives their ids (SessionBuild::renamedAs), without the tracks it found gone from
    /// the session (SessionBuild::keptIn); without the latter when the DAW did not say which
    /// files its tracks play. None before a build or when none was given.
    std::optional<SessionBuild> keptBefore() const;

private:
    void write(const std::string& line, const LineHandler& onLine);
    /// Each planned track's name in the session; nothing for one the import left without a track.
    /// `session` is the track list before the import. `ids` gets the DAW's id of each such track
    /// where the DAW gave one.
    std::vector<std::optional<std::string>> importTracks(const SessionPlan& plan, const Earlier& earlier,
                                                         const std::optional<TrackFiles>& files,
                                                         const std::vector<PTSLKit::PTSLTrack>& session,
                                                         std::vector<std::optional<std::string>>& ids,
                                                         const LineHandler& onLine, std::stop_token stop);
    /// Which files the session's tracks (`sessionTracks`, their names) play; nothing when the
    /// DAW does not say.
    std::optional<TrackFiles> readFiles(const std::vector<std::string>& sessionTracks, std::stop_token stop);
    /// Hands the pending imports to Earlier::noteImport, logging a failure.
    void noteImport(const SessionPlan& plan, const Earlier& earlier, const std::vector<std::size_t>& wantedAt,
                    const LineHandler& onLine);
    /// Stops the build (SessionError(stoppedImport)) when an earlier build's import was left
    /// unanswered, the session has tracks of the names that import gives, and the DAW does not
    /// say which files its tracks play: they may be these stems' own.
    void checkStalled(const SessionPlan& plan, const Earlier& earlier, const std::vector<PTSLKit::PTSLTrack>& session,
                      const std::optional<TrackFiles>& files);
    /// Says what of `session` is in the way of the plan's imports: throws SessionError(otherTracks,
    /// or newTakes for earlier takes alone) unless `earlier` imports beside it, then writes a warning.
    void checkOthers(const SessionPlan& plan, const Earlier& earlier, const std::vector<PTSLKit::PTSLTrack>& session,
                     const std::optional<TrackFiles>& files, const LineHandler& onLine);
    /// `auxIds`: the DAW's id of each planned folder's aux, where known.
    void keepMade(const SessionPlan& plan, const Earlier& earlier, const std::vector<std::optional<std::string>>& names,
                  const std::vector<std::optional<std::string>>& ids,
                  const std::vector<std::optional<std::string>>& auxIds);
    void createMarkers(const SessionPlan& plan, const LineHandler& onLine, std::stop_token stop);

    const std::shared_ptr<PTSLKit::PTSLClient> client_;
    mutable std::mutex mutex_;
    std::vector<std::string> log_{};
    std::map<std::string, std::string> given_{}; ///< see givenNames()
    std::set<std::string> kept_{};               ///< names of given_ that another track still has
    SessionBuild made_{};                        ///< see made()
    std::size_t imported_ = 0;                   ///< see imported()
    std::size_t held_ = 0;                       ///< see held()
    std::optional<SessionBuild> keptBefore_{};   ///< see keptBefore()
};

} // namespace TessalyCore
