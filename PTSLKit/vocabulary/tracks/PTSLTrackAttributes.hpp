/*
 * Collects the flags of one track as optionals, so that an unknown flag stays distinct from a
 * false one. PTSLTrack embeds this structure and reads isMuted and isSoloed from it, counting an
 * empty value as false.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackAttributeState.hpp"

#include <optional>
#include <tuple>

namespace PTSLKit {

/// The flags of one track; each may be absent.
struct PTSLTrackAttributes {
    // These three hold a state, not a bool, and can tell explicit from implicit setting. Compare
    // with the named cases: none_ is 1, so a test for a non-zero number would count it as set.
    std::optional<PTSLTrackAttributeState> isInactive{};
    std::optional<PTSLTrackAttributeState> isHidden{};
    std::optional<PTSLTrackAttributeState> isSelected{};
    std::optional<bool> containsClips{};
    std::optional<bool> containsAutomation{};
    // A present false still makes the optional itself true in a condition, so read the flag with
    // value_or(false), as PTSLTrack does.
    std::optional<bool> isSoloed{};
    std::optional<bool> isRecordEnabled{};
    std::optional<bool> isMuted{};
    std::optional<bool> isFrozen{};
    std::optional<bool> isOpen{};
    std::optional<bool> isOnline{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"isInactive", &PTSLTrackAttributes::isInactive},
                          PTSLField{"isHidden", &PTSLTrackAttributes::isHidden},
                          PTSLField{"isSelected", &PTSLTrackAttributes::isSelected},
                          PTSLField{"containsClips", &PTSLTrackAttributes::containsClips},
                          PTSLField{"containsAutomation", &PTSLTrackAttributes::containsAutomation},
                          PTSLField{"isSoloed", &PTSLTrackAttributes::isSoloed},
                          PTSLField{"isRecordEnabled", &PTSLTrackAttributes::isRecordEnabled},
                          PTSLField{"isMuted", &PTSLTrackAttributes::isMuted},
                          PTSLField{"isFrozen", &PTSLTrackAttributes::isFrozen},
                          PTSLField{"isOpen", &PTSLTrackAttributes::isOpen},
                          PTSLField{"isOnline", &PTSLTrackAttributes::isOnline}};
    }
    bool operator==(const PTSLTrackAttributes&) const = default;
};

} // namespace PTSLKit
