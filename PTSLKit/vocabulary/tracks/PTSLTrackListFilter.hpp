/*
 * Numbers the filters that a PTSLTrackListInvertibleFilter can hold, and declares the access to
 * their name table.
 */
#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// One filter of a track-list request.
enum class PTSLTrackListFilter : std::int32_t {
    tlFilterUnknown = 0,
    all = 1,
    // These are plain numbers, not bit flags: selected | selectedImplicitly would be 2 | 4 = 6,
    // which is withAutomationOnMainPlaylist. Use one list entry per filter.
    selected = 2,
    selectedExplicitly = 3,
    selectedImplicitly = 4,
    withClipsOnMainPlaylist = 5,
    withAutomationOnMainPlaylist = 6,
    inactive = 7,
    inactiveExplicitly = 8,
    inactiveImplicitly = 9,
    hidden = 10,
    hiddenExplicitly = 11,
    hiddenImplicitly = 12,
    locked = 13,
    muted = 14,
    frozen = 15,
    open = 16,
    online = 17,
    tlFilterHasEditSelection = 18,
    tlFilterHasEditSelectionExplicitly = 19,
    tlFilterHasEditSelectionImplicitly = 20,
};

template <> struct PTSLEnumTraits<PTSLTrackListFilter> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
