/*
 * Holds a reply's current bit depth and the possible ones, each tied to its key by the field list.
 */
#pragma once

#include "PTSLKit/vocabulary/session/PTSLBitDepth.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <optional>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Reply of GetSessionBitDepth.
struct SessionBitDepthResponse {
    // Test for presence before reading; a default-constructed reply holds neither member.
    std::optional<PTSLBitDepth> currentSetting{};
    std::optional<std::vector<PTSLBitDepth>> possibleSettings{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"currentSetting", &SessionBitDepthResponse::currentSetting},
                          PTSLField{"possibleSettings", &SessionBitDepthResponse::possibleSettings}};
    }
    bool operator==(const SessionBitDepthResponse&) const = default;
};

} // namespace PTSLKit
