#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The unit in which a timeline location is written.
enum class PTSLTimelineLocationType : std::int32_t {
    tlTypeUnknown = 0,
    tlTypeSamples = 1,
    tlTypeTicks = 2,
    tlTypeFrames = 3,
    tlTypeMinSecs = 4,
    tlTypeTimeCode = 5,
    tlTypeBarsBeats = 6,
    tlTypeFeetFrames = 7,
    tlTypeSeconds = 8,
};

template <> struct PTSLEnumTraits<PTSLTimelineLocationType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
