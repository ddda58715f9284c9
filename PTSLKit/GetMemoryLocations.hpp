/*
 * Describes one request as compile-time data: the command it is sent under, the fact that it
 * carries a body, the type of its reply, and a table tying its one member to a name.
 */
#pragma once

#include "PTSLKit/MemoryLocationsResponse.hpp"
#include "PTSLKit/PTSLCommand.hpp"
#include "PTSLKit/PTSLField.hpp"
#include "PTSLKit/PTSLPaginationRequest.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the memory locations of the session.
struct GetMemoryLocations {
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
