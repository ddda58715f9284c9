#pragma once

#include "loudness/wav/WAVFormat.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace TessalyCore {

/// One audio file of a stems folder as the scanner found it. Compares by value over all five
/// fields (the duration exactly). Pure: any thread.
struct StemFile {
    std::filesystem::path url{};
    std::string name{}; ///< file name without its last extension: "Gtr.L" for Gtr.L.wav; UTF-8 (repaired)
    std::optional<ZuzaridiZid::WAVFormat>
        format{};                            ///< absent for AIFF files and files that could not be read
    std::optional<double> durationSeconds{}; ///< absent exactly when `format` is
    std::optional<std::string> problem{};    ///< what the user should know of this stem; absent: nothing

    /// The problem of an AIFF file, which the scan never reads.
    static constexpr std::string_view aiffProblem = "AIFF: imported as is, not inspected";
    /// The problem of a FIFO, socket or device under a stem's name, which the scan never opens.
    static constexpr std::string_view notARegularFile = "not a regular file";

    /// The identity in lists: the file's path as text.
    std::string id() const { return url.string(); }

    /// True when the scan found no audio the DAW could import: a problem but no format, and no
    /// AIFF file (those are imported unread).
    bool isUnreadable() const { return !format && problem && *problem != aiffProblem; }

    bool operator==(const StemFile&) const = default;
};

} // namespace TessalyCore
