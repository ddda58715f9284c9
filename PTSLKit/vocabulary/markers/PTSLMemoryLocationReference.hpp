#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// What a memory location's position is tied to.
enum class PTSLMemoryLocationReference : std::int32_t {
    mlReferenceUnknown = 0,
    mlrBarBeat = 1,
    mlrAbsolute = 2,
    mlrFollowTrackTimebase = 3,
};

template <> struct PTSLEnumTraits<PTSLMemoryLocationReference> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
