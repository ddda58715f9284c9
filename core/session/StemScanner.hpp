#pragma once

#include "core/session/StemInventory.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TessalyCore {

/// Turns a folder of stems into a StemInventory and reads the markers file beside them.
/// Stateless and synchronous: any thread.
struct StemScanner {
    /// Accepted extensions, compared with a file's extension in lower case.
    static const std::set<std::string>& stemExtensions();

    /// Probes every stem of `folder` (one level) for its format and
    /// length from the file header, without decoding samples. Problems of single files become
    /// their `problem`: a FIFO, socket or device (or a link to one) is never opened and is "not
    /// a regular file"; a WAV whose samples are cut short is damaged. Throws
    /// SessionError(unreadableFolder) only when the folder itself cannot be listed. Never
    /// blocks on a special file. The inventory's folder and stem paths are absolute. Folders
    /// in `folder` (but one named like a stem, which is a stem with its problem) and hidden
    /// files with a stem's extension are not read but listed in `skipped`; the system's own
    /// temporaries are passed over.
    static StemInventory scan(const std::filesystem::path& folder);

    /// The markers of a stems folder, and why its markers file was not read.
    struct Markers {
        std::vector<std::pair<std::string, std::string>> pairs{};
        /// "markers file 'NAME' not read: WHY" when the file was refused or could not be read;
        /// "markers file 'NAME': N of its M markers left out, a session takes the first 500"
        /// when it holds more than markerLimit; absent when it was read whole or there is none.
        std::optional<std::string> problem{};
        bool operator==(const Markers&) const = default;
    };

    /// The most markers a plan takes: each is a step of the build and a request to the DAW, and
    /// a session's marker list is read by a person.
    static constexpr std::size_t markerLimit = 500;

    /// The (first, second) fields of each line of the file `fileName` in `folder`, the first
    /// markerLimit of them: fields
    /// separated by a tab when the line has one, else by commas, trimmed of spaces and tabs;
    /// lines with fewer than two non-empty fields are skipped; bytes that are not UTF-8 read as
    /// U+FFFD. Only a plain file name is read (no "/", no leading dot, at most 255 bytes), only
    /// a regular file directly in `folder` (a link or a FIFO is refused unopened) and only up to
    /// 1 MiB: anything else leaves no pairs and says why in `problem`. A missing file (or
    /// folder) gives no pairs and no problem. Never blocks.
    static Markers readMarkers(const std::filesystem::path& folder, const std::string& fileName);
    /// readMarkers()'s pairs alone.
    static std::vector<std::pair<std::string, std::string>> markers(const std::filesystem::path& folder,
                                                                    const std::string& fileName);

    StemScanner() = delete;
};

} // namespace TessalyCore
