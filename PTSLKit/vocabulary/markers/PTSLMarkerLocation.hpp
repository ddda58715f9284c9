#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The ruler or track a marker is placed on.
enum class PTSLMarkerLocation : std::int32_t {
    mlcUnknown = 0,
    mlcMainRuler = 1,
    mlcTrack = 2,
    markerLocationNamedRuler = 3,
};

template <> struct PTSLEnumTraits<PTSLMarkerLocation> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
