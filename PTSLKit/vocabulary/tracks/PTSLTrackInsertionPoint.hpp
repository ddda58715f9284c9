/*
 * Numbers the places where CreateNewTracks can insert tracks; a value-initialised position is
 * tiPointUnknown, not the first or last place.
 */
#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// Where new tracks are inserted.
enum class PTSLTrackInsertionPoint : std::int32_t {
    tiPointUnknown = 0,
    tiPointBefore = 1,
    tiPointAfter = 2,
    tiPointFirst = 3,
    tiPointLast = 4,
};

template <> struct PTSLEnumTraits<PTSLTrackInsertionPoint> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
