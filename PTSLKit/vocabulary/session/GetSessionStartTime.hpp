#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/SessionStartTimeResponse.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the start time of the open session; sent without a body.
struct GetSessionStartTime {
    static constexpr PTSLCommand command = PTSLCommand::getSessionStartTime;
    static constexpr bool hasBody = false;
    using Response = SessionStartTimeResponse;

    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const GetSessionStartTime&) const = default;
};

} // namespace PTSLKit
