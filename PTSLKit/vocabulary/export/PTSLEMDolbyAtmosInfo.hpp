/*
 * Groups the Dolby Atmos part of an export, with defaults that ask for nothing, and lists its
 * members by key.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLPropertyContainer.hpp"
#include "PTSLKit/vocabulary/common/PTSLTripleBool.hpp"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// The Dolby Atmos settings of an export; by default none.
struct PTSLEMDolbyAtmosInfo {
    // Set to tbFalse explicitly, so a default-constructed value says no rather than holding
    // whatever PTSLTripleBool has at 0.
    PTSLTripleBool addFirstFrameOfAction = PTSLTripleBool::tbFalse;
    std::string timecodeValue{};
    std::int64_t frameRate = 0;
    std::vector<PTSLPropertyContainer> propertyList{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"addFirstFrameOfAction", &PTSLEMDolbyAtmosInfo::addFirstFrameOfAction},
                          PTSLField{"timecodeValue", &PTSLEMDolbyAtmosInfo::timecodeValue},
                          PTSLField{"frameRate", &PTSLEMDolbyAtmosInfo::frameRate},
                          PTSLField{"propertyList", &PTSLEMDolbyAtmosInfo::propertyList}};
    }
    // Two values match only if their property lists also agree in length and order.
    bool operator==(const PTSLEMDolbyAtmosInfo&) const = default;
};

} // namespace PTSLKit
