#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// Where on the timeline imported media is placed.
enum class PTSLMediaLocation : std::int32_t {
    mLocationUnknown = 0,
    mlNone = 1,
    mlSessionStart = 2,
    mlSongStart = 3,
    mlSelection = 4,
    mlSpot = 5,
};

template <> struct PTSLEnumTraits<PTSLMediaLocation> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
