#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <cstdint>
#include <tuple>

namespace PTSLKit {

/// Which page of a listing to ask for.
struct PTSLPaginationRequest {
    std::int64_t limit = 0;
    std::int64_t offset = 0;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"limit", &PTSLPaginationRequest::limit},
                          PTSLField{"offset", &PTSLPaginationRequest::offset}};
    }
    bool operator==(const PTSLPaginationRequest&) const = default;
};

} // namespace PTSLKit
