#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// Which tracks a session-information text covers.
enum class PTSLTrackListType : std::int32_t {
    tListTypeUnknown = 0,
    allTracks = 1,
    selectedTracksOnly = 2,
};

template <> struct PTSLEnumTraits<PTSLTrackListType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
