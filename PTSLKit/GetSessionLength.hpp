#pragma once

#include "PTSLKit/PTSLCommand.hpp"
#include "PTSLKit/PTSLField.hpp"
#include "PTSLKit/SessionLengthResponse.hpp"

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
