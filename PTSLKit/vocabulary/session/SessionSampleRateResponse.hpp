/*
 * Holds a reply's sample rate as an optional PTSLSampleRate under the key sampleRate, so an absent
 * rate is not mistaken for one of the enum's values.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/PTSLSampleRate.hpp"

#include <optional>
#include <tuple>

namespace PTSLKit {

/// Reply of GetSessionSampleRate.
struct SessionSampleRateResponse {
    std::optional<PTSLSampleRate> sampleRate{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sampleRate", &SessionSampleRateResponse::sampleRate}};
    }
    bool operator==(const SessionSampleRateResponse&) const = default;
};

} // namespace PTSLKit
