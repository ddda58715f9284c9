/*
 * Carries the recall switches of a memory location, together with the index and name of a window
 * configuration and of a venue snapshot. CreateMemoryLocation embeds it as generalProperties.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <cstdint>
#include <string>
#include <tuple>

namespace PTSLKit {

/// Which view settings a memory location recalls; all off by default.
struct PTSLMemoryLocationProperties {
    bool zoomSettings = false;
    bool prePostRollTimes = false;
    bool trackVisibility = false;
    bool trackHeights = false;
    bool groupEnables = false;
    // Separate from the index and name below: setting those does not turn this switch on.
    bool windowConfiguration = false;
    std::int64_t windowConfigurationIndex = 0;
    std::string windowConfigurationName{};
    // The venue snapshot members have no switch of their own here, unlike the window
    // configuration.
    std::int64_t venueSnapshotIndex = 0;
    std::string venueSnapshotName{};

    // The list covers all ten members under their own names; a member that is renamed or added
    // must be changed here too.
    static constexpr auto fields() {
        return std::tuple{
            PTSLField{"zoomSettings", &PTSLMemoryLocationProperties::zoomSettings},
            PTSLField{"prePostRollTimes", &PTSLMemoryLocationProperties::prePostRollTimes},
            PTSLField{"trackVisibility", &PTSLMemoryLocationProperties::trackVisibility},
            PTSLField{"trackHeights", &PTSLMemoryLocationProperties::trackHeights},
            PTSLField{"groupEnables", &PTSLMemoryLocationProperties::groupEnables},
            PTSLField{"windowConfiguration", &PTSLMemoryLocationProperties::windowConfiguration},
            PTSLField{"windowConfigurationIndex", &PTSLMemoryLocationProperties::windowConfigurationIndex},
            PTSLField{"windowConfigurationName", &PTSLMemoryLocationProperties::windowConfigurationName},
            PTSLField{"venueSnapshotIndex", &PTSLMemoryLocationProperties::venueSnapshotIndex},
            PTSLField{"venueSnapshotName", &PTSLMemoryLocationProperties::venueSnapshotName}};
    }
    bool operator==(const PTSLMemoryLocationProperties&) const = default;
};

} // namespace PTSLKit
