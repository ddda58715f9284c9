/*
 * Turns a version reply into a comparable version and words it for people, choosing between the
 * two numbering schemes by the size of the major number.
 */
#include "PTSLKit/client/PTSLVersion.hpp"

#include <fmt/core.h>

namespace PTSLKit {

PTSLVersion PTSLVersion::from(const PTSLVersionResponse& response) {
    return {response.version.value_or(0), response.versionMinor.value_or(0),
            response.versionRevision.value_or(0)};
}

std::string PTSLVersion::description() const {
    if (major > 99) return fmt::format("{}.{}.{}", major, minor, revision);
    return fmt::format("PTSL {} ({})", major, proToolsRelease());
}

std::string PTSLVersion::proToolsRelease() const {
    if (major > 99) return fmt::format("Pro Tools {}.{}", major, minor);
    switch (major) {
    case 1:
        return "Pro Tools 2022.12\u20132023.9";
    case 3:
        return "Pro Tools 2024.3";
    case 4:
        return "Pro Tools 2024.6";
    case 5:
        return "Pro Tools 2024.10";
    default:
        // Majors without an entry land here, including 0 from a reply that names no version: "Pro
        // Tools (PTSL 0)".
        return fmt::format("Pro Tools (PTSL {})", major);
    }
}

} // namespace PTSLKit
