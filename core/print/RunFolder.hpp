#pragma once

#include "support/time/TimeText.hpp"

#include <filesystem>
#include <string>

namespace TessalyCore {

/// The folder of one print run inside the output folder. Every run prints into a folder of its
/// own, so a later run never replaces a print (or receipt) that an earlier run certified, and
/// every run listed in the history can be delivered again while its files are untouched.
///
/// The folder is named after the run's start in UTC, "2026-03-14 09.26.53Z" (no colons, which
/// some file systems refuse), so the folders of one output folder sort by time.
class RunFolder {
public:
    /// "2026-03-14 09.26.53Z" for a start at 2026-03-14T09:26:53Z.
    static std::string name(Support::TimePoint startedAt);

    /// Makes a new, empty folder for a run started at `startedAt` inside `outputFolder` (and the
    /// output folder itself when missing) and returns its path. A name that is taken (two runs
    /// in one second) gets " 2", " 3", … appended; an existing folder is never reused. When the
    /// folder cannot be made, its path is returned all the same: the run then fails at its
    /// exports like one whose output folder cannot be made. Touches only the file system.
    static std::filesystem::path claim(const std::filesystem::path& outputFolder, Support::TimePoint startedAt);
};

} // namespace TessalyCore
