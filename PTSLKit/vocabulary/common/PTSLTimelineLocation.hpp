#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLTimelineLocationType.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// A position on the timeline, in the unit `timeType` names.
struct PTSLTimelineLocation {
    std::string location{};
    PTSLTimelineLocationType timeType{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"location", &PTSLTimelineLocation::location},
                          PTSLField{"timeType", &PTSLTimelineLocation::timeType}};
    }
    bool operator==(const PTSLTimelineLocation&) const = default;
};

} // namespace PTSLKit
