#pragma once

#include "core/session/StemInventory.hpp"

#include <filesystem>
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

    /// Probes every stem of `folder` (one level, hidden entries skipped) for its format and
    /// length from the file header, without decoding samples. Problems of single files become
    /// their `problem`: a FIFO, socket or device (or a link to one) is never opened and is "not
    /// a regular file"; a WAV whose samples are cut short is damaged. Throws
    /// SessionError(unreadableFolder) only when the folder itself cannot be listed. Never
    /// blocks on a special file. The inventory's folder and stem paths are absolute.
    static StemInventory scan(const std::filesystem::path& folder);

    /// The (first, second) fields of each line of the file `fileName` in `folder`: fields
    /// separated by a tab when the line has one, else by commas, trimmed of spaces and tabs;
    /// lines with fewer than two non-empty fields are skipped. Empty when the file is missing,
    /// unreadable or no regular file; bytes that are not UTF-8 read as U+FFFD.
    static std::vector<std::pair<std::string, std::string>> markers(const std::filesystem::path& folder,
                                                                    const std::string& fileName);

    StemScanner() = delete;
};

} // namespace TessalyCore
