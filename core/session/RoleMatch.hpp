#pragma once

#include "core/recipes/RoleRule.hpp"
#include "core/session/StemFile.hpp"

#include <optional>
#include <string>

namespace TessalyCore {

/// What the role matcher decided for one stem. Compares by value. Pure: any thread.
struct RoleMatch {
    StemFile stem{};
    std::optional<std::string> role{}; ///< absent when nothing matched
    std::string folder{};              ///< folder path of the track in the session, "/"-separated
    std::string trackName{};
    std::optional<RoleRule> rule{}; ///< the recipe rule that matched; absent for synonyms and no match
    bool bySynonym = false;         ///< the built-in synonym table decided

    bool operator==(const RoleMatch&) const = default;
};

} // namespace TessalyCore
