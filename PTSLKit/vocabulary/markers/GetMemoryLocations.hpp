/*
 * Describes the request for the memory locations: its paging settings, its command and its reply
 * type, MemoryLocationsResponse.
 */
#pragma once

#include "PTSLKit/vocabulary/markers/MemoryLocationsResponse.hpp"
#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLPaginationRequest.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the memory locations of the session.
struct GetMemoryLocations {
    // Value-initialised, so a request built with no arguments carries the defaults of
    // PTSLPaginationRequest.
    PTSLPaginationRequest paginationRequest{};

    static constexpr PTSLCommand command = PTSLCommand::getMemoryLocations;
    static constexpr bool hasBody = true;
    using Response = MemoryLocationsResponse;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"paginationRequest", &GetMemoryLocations::paginationRequest}};
    }
    bool operator==(const GetMemoryLocations&) const = default;
};

} // namespace PTSLKit
