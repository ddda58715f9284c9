#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// How crossfades appear in the session information.
enum class PTSLFadeHandlingType : std::int32_t {
    fhTypeUnknown = 0,
    showCrossfades = 1,
    dontShowCrossfades = 2,
    combineCrossfadedClips = 3,
};

template <> struct PTSLEnumTraits<PTSLFadeHandlingType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
