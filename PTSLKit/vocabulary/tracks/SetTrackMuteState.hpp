/*
 * Describes the request that switches mute on or off for tracks given by name; fields() ties each
 * field's name to its member, and the reply carries nothing.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Mutes (`enabled`) or unmutes the named tracks.
struct SetTrackMuteState {
    std::vector<std::string> trackNames{};
    // One value covers the whole list, so muting some tracks and unmuting others takes two
    // commands.
    bool enabled = false;

    static constexpr PTSLCommand command = PTSLCommand::setTrackMuteState;
    static constexpr bool hasBody = true;
    using Response = PTSLEmpty;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"trackNames", &SetTrackMuteState::trackNames},
                          PTSLField{"enabled", &SetTrackMuteState::enabled}};
    }
    bool operator==(const SetTrackMuteState&) const = default;
};

} // namespace PTSLKit
