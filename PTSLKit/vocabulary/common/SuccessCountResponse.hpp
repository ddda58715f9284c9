/*
 * Holds one optional count, so a reply without successCount stays distinct from a reported 0, in
 * comparisons as well.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <cstdint>
#include <optional>
#include <tuple>

namespace PTSLKit {

/// Reply of SetTrackColor and DeleteTracks.
struct SuccessCountResponse {
    std::optional<std::int64_t> successCount{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"successCount", &SuccessCountResponse::successCount}};
    }
    bool operator==(const SuccessCountResponse&) const = default;
};

} // namespace PTSLKit
