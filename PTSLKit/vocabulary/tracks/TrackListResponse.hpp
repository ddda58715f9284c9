#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLPagination.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"

#include <optional>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Reply of GetTrackList and SelectTracksByName; a missing or null track list reads as empty.
struct TrackListResponse {
    std::optional<PTSLPagination> stats{};
    std::vector<PTSLTrack> trackList{};
    std::optional<PTSLPagination> paginationResponse{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"stats", &TrackListResponse::stats},
                          PTSLField{"trackList", &TrackListResponse::trackList, true},
                          PTSLField{"paginationResponse", &TrackListResponse::paginationResponse}};
    }
    bool operator==(const TrackListResponse&) const = default;
};

} // namespace PTSLKit
