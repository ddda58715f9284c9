#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The time format in which track offsets are given.
enum class PTSLTrackOffsetOptions : std::int32_t {
    toOptionsUnknown = 0,
    barsBeats = 1,
    minSecs = 2,
    timeCode = 3,
    feetFrames = 4,
    samples = 5,
};

template <> struct PTSLEnumTraits<PTSLTrackOffsetOptions> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
