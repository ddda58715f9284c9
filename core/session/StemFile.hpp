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

    bool operator==(const StemFile&) const = default;
};

} // namespace TessalyCore
