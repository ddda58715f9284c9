/*
 * Carries a codec name and its list of properties as one nested value, which PTSLEMVideoInfo holds
 * as codecInfo.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLPropertyContainer.hpp"

#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// The video codec of an export; empty by default.
struct PTSLEMCodecInfo {
    std::string codecName{};
    std::vector<PTSLPropertyContainer> propertyList{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"codecName", &PTSLEMCodecInfo::codecName},
                          PTSLField{"propertyList", &PTSLEMCodecInfo::propertyList}};
    }
    // Vector equality depends on order, so the same properties listed in another order compare
    // unequal.
    bool operator==(const PTSLEMCodecInfo&) const = default;
};

} // namespace PTSLKit
