/*
 * Joins a filter with a flag that inverts it, to form one entry of GetTrackList's trackFilterList.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackListFilter.hpp"

#include <tuple>

namespace PTSLKit {

/// One filter of a track-list request, optionally inverted.
struct PTSLTrackListInvertibleFilter {
    // A default entry holds tlFilterUnknown (0), not all (1), so set the filter explicitly.
    PTSLTrackListFilter filter{};
    bool isInverted = false;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"filter", &PTSLTrackListInvertibleFilter::filter},
                          PTSLField{"isInverted", &PTSLTrackListInvertibleFilter::isInverted}};
    }
    bool operator==(const PTSLTrackListInvertibleFilter&) const = default;
};

} // namespace PTSLKit
