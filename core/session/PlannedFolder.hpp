#pragma once

#include <optional>
#include <string>

namespace TessalyCore {

/// A folder track the session plan creates. Compares by value.
struct PlannedFolder {
    std::string path{};                  ///< "/"-separated, e.g. "Drums/Kit"
    std::string name{};                  ///< the last component: the folder track's name
    std::optional<std::string> parent{}; ///< the other components; absent at the top level
    std::optional<std::string> bus{};    ///< from the recipe folder of the same path
    std::optional<std::string> aux{};    ///< likewise

    bool operator==(const PlannedFolder&) const = default;
};

} // namespace TessalyCore
