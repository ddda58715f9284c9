#pragma once

#include "loudness/wav/WAVFormat.hpp"

#include <filesystem>
#include <optional>
#include <string>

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

    /// The identity in lists: the file's path as text.
    std::string id() const { return url.string(); }

    /// True when the scan tried to read the file and could not: it has a problem but no format,
    /// and is no AIFF file (those are never read). Such a file is no audio the DAW could import.
    bool isUnreadable() const {
        if (format || !problem) return false;
        std::string extension = url.extension().string();
        for (char& c : extension)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return !extension.starts_with(".aif");
    }

    bool operator==(const StemFile&) const = default;
};

} // namespace TessalyCore
