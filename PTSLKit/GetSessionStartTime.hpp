#pragma once

#include "PTSLKit/PTSLCommand.hpp"
#include "PTSLKit/PTSLField.hpp"
#include "PTSLKit/SessionStartTimeResponse.hpp"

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
