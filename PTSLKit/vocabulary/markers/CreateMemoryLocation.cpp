/*
 * Builds a filled-in CreateMemoryLocation from the values a caller chooses, deriving the marker or
 * selection kind and fixing the rest.
 */
#include "PTSLKit/vocabulary/markers/CreateMemoryLocation.hpp"

#include <utility>

namespace PTSLKit {

CreateMemoryLocation CreateMemoryLocation::make(std::int64_t number, std::string name, std::string startTime,
                                                std::string endTime, PTSLMemoryLocationReference reference,
                                                std::string comments, std::int64_t colorIndex) {
    // Must be worked out before endTime is moved below, since a moved-from string has unspecified
    // contents. An empty endTime gives tpMarker (1), a text such as "200" gives tpSelection (2).
    const PTSLTimeProperties timeProperties =
        endTime.empty() ? PTSLTimeProperties::tpMarker : PTSLTimeProperties::tpSelection;
    return {.number = number,
            .name = std::move(name),
            .startTime = std::move(startTime),
            .endTime = std::move(endTime),
            .timeProperties = timeProperties,
            .reference = reference,
            .generalProperties = {},
            .comments = std::move(comments),
            .colorIndex = colorIndex,
            .location = PTSLMarkerLocation::mlcMainRuler,
            .trackName = {}};
}

} // namespace PTSLKit
