/*
 * Groups the type, text value and offset options of a spot position, and lists them by name for
 * the coding layer.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/import/PTSLSpotLocationType.hpp"
#include "PTSLKit/vocabulary/common/PTSLTrackOffsetOptions.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// Where on the timeline imported clips are spotted.
struct PTSLSpotLocationData {
    PTSLSpotLocationType locationType{};
    std::string locationValue{};
    PTSLTrackOffsetOptions locationOptions{};

    // Pairs each name with its member. A member added above but not here would still count in
    // operator==, yet be missing from this list.
    static constexpr auto fields() {
        return std::tuple{PTSLField{"locationType", &PTSLSpotLocationData::locationType},
                          PTSLField{"locationValue", &PTSLSpotLocationData::locationValue},
                          PTSLField{"locationOptions", &PTSLSpotLocationData::locationOptions}};
    }
    bool operator==(const PTSLSpotLocationData&) const = default;
};

} // namespace PTSLKit
