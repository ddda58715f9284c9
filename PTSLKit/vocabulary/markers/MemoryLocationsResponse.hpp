#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/markers/PTSLMemoryLocation.hpp"

#include <tuple>
#include <vector>

namespace PTSLKit {

/// Reply of GetMemoryLocations; a missing or null list reads as empty.
struct MemoryLocationsResponse {
    std::vector<PTSLMemoryLocation> memoryLocations{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"memoryLocations", &MemoryLocationsResponse::memoryLocations, true}};
    }
    bool operator==(const MemoryLocationsResponse&) const = default;
};

} // namespace PTSLKit
