/*
 * Holds one optional flag, so no answer differs from false; has_value() is true for a reported
 * false as well.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <optional>
#include <tuple>

namespace PTSLKit {

/// Reply of HostReadyCheck.
struct HostReadyCheckResponse {
    std::optional<bool> isHostReady{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"isHostReady", &HostReadyCheckResponse::isHostReady}};
    }
    bool operator==(const HostReadyCheckResponse&) const = default;
};

} // namespace PTSLKit
