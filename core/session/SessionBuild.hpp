#pragma once

#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "core/session/TrackFiles.hpp"
#include "support/coding/Field.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace TessalyCore {

/// What Tessaly's builds made in one DAW session: the folders of their plans and every stem's
/// track under the name it has in the session. The DAW's scripting interface cannot move a track
/// into a folder, and a track whose planned name a folder holds keeps the name of its import
/// ("Bass DI", "Vocals.1"), so this is what tells which tracks a folder of the session stands
/// for. Kept in the local store per session; compares by value.
struct SessionBuild {
    struct Folder {
        std::string path; ///< "Drums/Toms"
        std::string name; ///< the folder track's name, "Toms"
        /// The plan's name for the aux track beside it; absent where the plan had none and in what
        /// was kept before builds noted it.
        std::optional<std::string> aux{};
        /// The DAW's id of that aux, which a rename keeps: an aux plays no file, so this alone
        /// tells it once the engineer renamed it. Absent where the DAW gave none, and in what was
        /// kept before builds noted it (the aux is then known by its planned name).
        std::optional<std::string> auxId{};
        bool operator==(const Folder&) const = default;
        static constexpr auto fields() {
            using Support::Field;
            return std::tuple{Field{"path", &Folder::path}, Field{"name", &Folder::name}, Field{"aux", &Folder::aux},
                              Field{"auxId", &Folder::auxId}};
        }
    };
    struct Track {
        std::string name;    ///< as the track is called in the session
        std::string planned; ///< the plan's name for it, which may differ
        std::string folder;  ///< the path of the folder it was planned into
        /// The stems folder its stem came from; absent in what was kept before builds noted it.
        std::optional<std::string> stems{};
        /// The SHA-256 of its stem's bytes; absent in what was kept before builds noted it.
        std::optional<std::string> sha256{};
        /// The path of its stem's file; absent in what was kept before builds noted it.
        std::optional<std::string> file{};
        /// The DAW's id of the track, which a rename keeps; absent where the DAW gave none and in
        /// what was kept before builds noted it.
        std::optional<std::string> id{};
        bool operator==(const Track&) const = default;
        static constexpr auto fields() {
            using Support::Field;
            return std::tuple{Field{"name", &Track::name},     Field{"planned", &Track::planned},
                              Field{"folder", &Track::folder}, Field{"stems", &Track::stems},
                              Field{"sha256", &Track::sha256}, Field{"file", &Track::file},
                              Field{"id", &Track::id}};
        }
    };
    /// Tracks of one stem (same stems folder, same planned name) made of different files or bytes.
    struct Takes {
        std::string planned;             ///< "Lead Vox"
        std::vector<std::string> tracks; ///< the session's tracks of its takes, in build order
        bool operator==(const Takes&) const = default;
    };

    std::string session;                    ///< the DAW session's name
    std::optional<std::string> sessionPath; ///< its path; absent when the DAW gave none
    std::vector<Folder> folders;            ///< shallow paths first, as planned
    std::vector<Track> tracks;              ///< in plan order
    /// The stems a build asked the DAW to import and had no answer about yet, each under the name
    /// the DAW gives its file's import: noted before the import, so a build the DAW left waiting
    /// past the answer limit, and that the DAW then carried out, is known. Absent when none is
    /// pending; an empty list (a build whose import was answered) clears it in followedBy().
    std::optional<std::vector<Track>> importing{};

    /// True for the session of that name and path (both absent counts as the same path).
    bool isOf(const std::string& name, const std::optional<std::string>& path) const;

    /// This build followed by `later` into the same session: the folders and tracks of both, a
    /// folder path once, `later`'s entry where both have one (with this one's aux and its id where
    /// `later`'s names no aux); a track of `later` takes the place
    /// of the first of this one's of its name, or of its stem's file with the same bytes (the
    /// track renamed since), and another of them goes. `later`'s pending imports when it has any
    /// list of them (an empty one clears them). Keeps this one's key.
    SessionBuild followedBy(const SessionBuild& later) const;

    /// This build without the tracks gone from the session: a track no session track has its
    /// name (`sessionTracks`) and none plays its file (`files`); for a track kept without its
    /// file, none plays a file of its stems folder. A track renamed by hand plays its file still
    /// and stays, under the name of the one track that plays it where the session no longer has
    /// its own (two entries of one name then are one). Folders and pending imports stay.
    SessionBuild keptIn(const std::vector<std::string>& sessionTracks, const TrackFiles& files) const;

    /// This build with each track the session still has by its id (`session`, its track list) under
    /// the name that track has now: renamed by hand, it is still the track the build made. A
    /// track without an id, or whose id the session lacks, keeps its name; so does one whose new
    /// name another entry has.
    SessionBuild renamedAs(const std::vector<PTSLKit::PTSLTrack>& session) const;

    /// The stems of which the session holds two or more takes: built tracks still in the session
    /// (`sessionTracks`) of the same stems folder and planned name whose files or bytes differ.
    /// Every print sums the takes. In build order.
    std::vector<Takes> takesIn(const std::vector<std::string>& sessionTracks) const;

    /// The stems folders whose built tracks the session still has (`sessionTracks`, its track
    /// names), each once, in build order; tracks kept without their stems folder count for none.
    /// Two or more: the session holds the tracks of several songs, and every print sums them.
    std::vector<std::string> stemsFoldersIn(const std::vector<std::string>& sessionTracks) const;

    /// True when a build made the session's track `name` of a stem from the stems folder
    /// `stems` whose bytes have the SHA-256 `sha256`: only then is it that stem's own track.
    bool made(const std::string& name, const std::string& stems, const std::string& sha256) const;

    /// Members named as the fields; "sessionPath", "importing", a folder's "aux" and "auxId" and a
    /// track's "stems", "sha256", "file" and "id" only when present.
    nlohmann::json toJSON() const;
    /// "sessionPath", "importing", a folder's "aux" and "auxId" and a track's "stems", "sha256",
    /// "file" and "id" optional (a record kept before builds noted them reads as it did), every
    /// other member required; unknown members ignored. Throws
    /// RecordError(decoding) naming the member.
    static SessionBuild fromJSON(const nlohmann::json& json);

    static constexpr auto fields() {
        using Support::Field;
        using R = SessionBuild;
        return std::tuple{Field{"session", &R::session}, Field{"sessionPath", &R::sessionPath},
                          Field{"folders", &R::folders}, Field{"tracks", &R::tracks},
                          Field{"importing", &R::importing}};
    }

    bool operator==(const SessionBuild&) const = default;
};

} // namespace TessalyCore
