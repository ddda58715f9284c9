#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <cstdint>
#include <optional>
#include <tuple>

namespace PTSLKit {

/// Counts of a paged listing as Pro Tools reports them.
struct PTSLPagination {
    std::optional<std::int64_t> total{};
    std::optional<std::int64_t> limit{};
    std::optional<std::int64_t> offset{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"total", &PTSLPagination::total},
                          PTSLField{"limit", &PTSLPagination::limit},
                          PTSLField{"offset", &PTSLPagination::offset}};
    }
    bool operator==(const PTSLPagination&) const = default;
};

} // namespace PTSLKit
