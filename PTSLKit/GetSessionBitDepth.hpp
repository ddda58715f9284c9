#pragma once

#include "PTSLKit/PTSLCommand.hpp"
#include "PTSLKit/PTSLField.hpp"
#include "PTSLKit/SessionBitDepthResponse.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the bit depth of the open session; sent without a body.
struct GetSessionBitDepth {
    static constexpr PTSLCommand command = PTSLCommand::getSessionBitDepth;
    static constexpr bool hasBody = false;
    using Response = SessionBitDepthResponse;

    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const GetSessionBitDepth&) const = default;
};

} // namespace PTSLKit
