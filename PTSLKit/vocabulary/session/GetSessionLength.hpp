#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/SessionLengthResponse.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the length of the open session; sent without a body.
struct GetSessionLength {
    static constexpr PTSLCommand command = PTSLCommand::getSessionLength;
    static constexpr bool hasBody = false;
    using Response = SessionLengthResponse;

    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const GetSessionLength&) const = default;
};

} // namespace PTSLKit
