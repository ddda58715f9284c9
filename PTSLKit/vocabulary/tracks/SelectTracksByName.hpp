/*
 * Carries a selection request: the track names, the mode that applies to them and a pagination
 * request. Its reply type is TrackListResponse, the same as for GetTrackList.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLPaginationRequest.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLSelectionMode.hpp"
#include "PTSLKit/vocabulary/tracks/TrackListResponse.hpp"

#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Selects tracks by name.
struct SelectTracksByName {
    // Equality compares the names in order, so the same names in another order make an unequal
    // request.
    std::vector<std::string> trackNames{};
    // Defaults to smUnknown (0), not smReplace (1), so choose a mode explicitly.
    PTSLSelectionMode selectionMode{};
    PTSLPaginationRequest paginationRequest{};

    static constexpr PTSLCommand command = PTSLCommand::selectTracksByName;
    static constexpr bool hasBody = true;
    using Response = TrackListResponse;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"trackNames", &SelectTracksByName::trackNames},
                          PTSLField{"selectionMode", &SelectTracksByName::selectionMode},
                          PTSLField{"paginationRequest", &SelectTracksByName::paginationRequest}};
    }
    bool operator==(const SelectTracksByName&) const = default;
};

} // namespace PTSLKit
