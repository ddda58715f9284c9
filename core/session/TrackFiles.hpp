#pragma once

#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

namespace TessalyCore {

/// The audio files each track of a DAW session plays, as the DAW's session information text says
/// it: the files with their folders, the clips with their source files, and each track's clips.
/// This is what tells a track made of a stem from another of the same name, and a track renamed
/// by hand from one removed. Compares by value; pure: any thread.
struct TrackFiles {
    /// Track name → the paths of the files its clips come from, each once, in the text's order.
    /// A track that plays no file has an empty list; a track the text does not list has none.
    std::map<std::string, std::vector<std::string>> byTrack;
    /// The session's tracks whose files the text cannot tell, in the order given; always empty
    /// when read without the session's track names.
    std::vector<std::string> unread{};

    /// Reads the text of ExportSessionInfoAsText asked with the file list, the clip list and the
    /// track EDLs. A folder may be a POSIX path ("/Stems/Song/") or the DAW's colon path, which
    /// begins with its volume's name: a volume mounted as a folder of `volumes` other than the
    /// root ("Audio Drive:Stems:Song:" as "/Volumes/Audio Drive/Stems/Song/") is read as that
    /// folder, the start-up volume (whose entry there leads to the root, or which has none) as
    /// the root ("Macintosh HD:Stems:Song:" as "/Stems/Song/"). A clip whose source file's name
    /// two files of the list share stands for neither: the text cannot tell which. Time and
    /// memory linear in the text; looks at `volumes` once per volume named, else pure. Never
    /// throws; a text without a track listing gives no tracks.
    static TrackFiles parse(const std::string& text, const std::filesystem::path& volumes = "/Volumes");

    /// As parse(text, volumes), each track read under its name in `sessionTracks` (the session's
    /// track names, exactly as its track list gives them): a name of any characters, line ends,
    /// tabs and spaces at its ends included, keeps its track's files. A track's listing begins
    /// where the text names it and runs to the next listing of a track; a name is taken from where
    /// the text has it followed by a line end (or, for a name the text pads, as its line reads).
    /// A track the text names in no listing, or whose listing another name fits as well (one
    /// name the beginning of another up to a line end), or that it names twice, has no entry
    /// and is one of `unread`. Time linear in the text and the names, line ends or not: each line
    /// of a name is looked up once where a listing reaches it; a text that would cost more than a
    /// few times its size to read (listings that overlap, as only names holding headings make
    /// them) tells no track's files, every name then `unread`. Heeds `stop` between lines: a stop
    /// requested before or during the read throws std::system_error(operation_canceled), as a
    /// cancelled request of the build does.
    static TrackFiles parse(const std::string& text, const std::vector<std::string>& sessionTracks,
                            std::stop_token stop = {}, const std::filesystem::path& volumes = "/Volumes");

    /// Path → the tracks that play it, by name in ascending order: byTrack turned round, for
    /// finding a file's tracks without a walk over every track.
    std::map<std::string, std::vector<std::string>> tracksByPath() const;

    /// True when the track `name` plays the file at `path`.
    bool plays(const std::string& name, const std::string& path) const;

    bool operator==(const TrackFiles&) const = default;
};

} // namespace TessalyCore
