/*
 * Carries a rename request as three texts, each tied to its key by fields(); the reply type is
 * PTSLEmpty.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// Renames a track; all three keys are sent, empty texts included.
struct RenameTargetTrack {
    std::string trackId{};
    // The new name comes before the current one. A positional initialiser in the order id, old,
    // new would compile and swap the two.
    std::string newName{};
    std::string currentName{};

    static constexpr PTSLCommand command = PTSLCommand::renameTargetTrack;
    static constexpr bool hasBody = true;
    using Response = PTSLEmpty;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"trackId", &RenameTargetTrack::trackId},
                          PTSLField{"newName", &RenameTargetTrack::newName},
                          PTSLField{"currentName", &RenameTargetTrack::currentName}};
    }
    bool operator==(const RenameTargetTrack&) const = default;
};

} // namespace PTSLKit
