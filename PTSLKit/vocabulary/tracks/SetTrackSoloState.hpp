/*
 * Describes the request that switches solo on or off for tracks given by name, with fields()
 * listing the members of its body and an empty reply.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Solos (`enabled`) or unsolos the named tracks.
struct SetTrackSoloState {
    std::vector<std::string> trackNames{};
    // Applies to every name in the list alike; a mixed change has to be split into two commands.
    bool enabled = false;

    static constexpr PTSLCommand command = PTSLCommand::setTrackSoloState;
    static constexpr bool hasBody = true;
    using Response = PTSLEmpty;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"trackNames", &SetTrackSoloState::trackNames},
                          PTSLField{"enabled", &SetTrackSoloState::enabled}};
    }
    bool operator==(const SetTrackSoloState&) const = default;
};

} // namespace PTSLKit
