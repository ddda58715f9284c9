/*
 * Builds a track-list query from a page limit, a list of filters and a pagination request. No
 * member is an optional, so each one has a value even when the caller sets nothing.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLPaginationRequest.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackListInvertibleFilter.hpp"
#include "PTSLKit/vocabulary/tracks/TrackListResponse.hpp"

#include <cstdint>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Asks for the tracks that the filters select.
struct GetTrackList {
    std::int64_t pageLimit = 0;
    // Each entry has its own inversion flag, so one request can mix {hidden, true} with {muted,
    // false}.
    std::vector<PTSLTrackListInvertibleFilter> trackFilterList{};
    // Belongs to the list as a whole, unlike isInverted, which belongs to a single entry.
    bool isFilterListAdditive = false;
    PTSLPaginationRequest paginationRequest{};

    static constexpr PTSLCommand command = PTSLCommand::getTrackList;
    static constexpr bool hasBody = true;
    using Response = TrackListResponse;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"pageLimit", &GetTrackList::pageLimit},
                          PTSLField{"trackFilterList", &GetTrackList::trackFilterList},
                          PTSLField{"isFilterListAdditive", &GetTrackList::isFilterListAdditive},
                          PTSLField{"paginationRequest", &GetTrackList::paginationRequest}};
    }
    bool operator==(const GetTrackList&) const = default;
};

} // namespace PTSLKit
