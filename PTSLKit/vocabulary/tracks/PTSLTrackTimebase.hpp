#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The timebase of a track.
enum class PTSLTrackTimebase : std::int32_t {
    ttbUnknown = 0,
    ttbSamples = 1,
    ttbTicks = 2,
    ttbNone = 3,
};

template <> struct PTSLEnumTraits<PTSLTrackTimebase> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
