#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// Which point of a clip a spot location refers to.
enum class PTSLSpotLocationType : std::int32_t {
    slTypeUnknown = 0,
    start = 1,
    syncPoint = 2,
    end = 3,
};

template <> struct PTSLEnumTraits<PTSLSpotLocationType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
