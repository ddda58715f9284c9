#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/SessionBitDepthResponse.hpp"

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
