#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The state of one attribute of a track.
enum class PTSLTrackAttributeState : std::int32_t {
    taStateUnknown = 0,
    none_ = 1,
    setExplicitly = 2,
    setImplicitly = 3,
    setExplicitlyAndImplicitly = 4,
};

template <> struct PTSLEnumTraits<PTSLTrackAttributeState> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
