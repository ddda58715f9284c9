#pragma once

#include <string>
#include <vector>

namespace TessalyCore {

/// The VCA the session plan creates for one multi-mic group. Compares by value.
struct PlannedVCA {
    std::string name{};              ///< the VCA track's name
    std::string folder{};            ///< the group's folder
    std::vector<std::string> mics{}; ///< planned track names it is meant to control, in track order

    bool operator==(const PlannedVCA&) const = default;
};

} // namespace TessalyCore
