#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/SessionSampleRateResponse.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the sample rate of the open session; sent without a body.
struct GetSessionSampleRate {
    static constexpr PTSLCommand command = PTSLCommand::getSessionSampleRate;
    static constexpr bool hasBody = false;
    using Response = SessionSampleRateResponse;

    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const GetSessionSampleRate&) const = default;
};

} // namespace PTSLKit
