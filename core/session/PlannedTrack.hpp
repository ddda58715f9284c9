#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace TessalyCore {

/// The audio track the session plan makes of one stem. Compares by value.
struct PlannedTrack {
    std::string name{};                ///< unique among the plan's tracks ("Kick", "Kick 2")
    std::string folder{};              ///< folder path exactly as the role matcher gave it
    std::filesystem::path stem{};      ///< the stem file
    std::optional<std::string> role{}; ///< absent when no role matched

    bool operator==(const PlannedTrack&) const = default;
};

} // namespace TessalyCore
