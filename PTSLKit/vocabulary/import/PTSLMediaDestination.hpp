/*
 * Media destinations as fixed 32-bit values, with the trait that leads to their names.
 */
#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// Where imported media goes.
enum class PTSLMediaDestination : std::int32_t {
    mDestinationUnknown = 0,
    // Distinct from 0, which a value-initialised field holds.
    mdNone = 1,
    mdMainVideoTrack = 2,
    mdNewTrack = 3,
    mdClipList = 4,
};

template <> struct PTSLEnumTraits<PTSLMediaDestination> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
