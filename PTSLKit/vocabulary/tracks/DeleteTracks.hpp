/*
 * Carries a deletion request: two optional lists that pick the tracks and a nested options
 * structure, each tied to its key by fields(). The reply type is a SuccessCountResponse.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLDeleteTrackBehaviorOptions.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/SuccessCountResponse.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Deletes tracks given by id or by name; the options are always sent.
struct DeleteTracks {
    // The type accepts either list, both or neither. An absent list and a present but empty one
    // are different values, so leave the unused one unset instead of assigning an empty vector.
    std::optional<std::vector<std::string>> trackIds{};
    std::optional<std::vector<std::string>> trackNames{};
    PTSLDeleteTrackBehaviorOptions deleteTrackBehaviorOptions{};

    static constexpr PTSLCommand command = PTSLCommand::deleteTracks;
    static constexpr bool hasBody = true;
    using Response = SuccessCountResponse;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"trackIds", &DeleteTracks::trackIds},
                          PTSLField{"trackNames", &DeleteTracks::trackNames},
                          PTSLField{"deleteTrackBehaviorOptions", &DeleteTracks::deleteTrackBehaviorOptions}};
    }
    bool operator==(const DeleteTracks&) const = default;
};

} // namespace PTSLKit
