#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/SessionPathResponse.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the path of the open session; sent without a body.
struct GetSessionPath {
    static constexpr PTSLCommand command = PTSLCommand::getSessionPath;
    static constexpr bool hasBody = false;
    using Response = SessionPathResponse;

    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const GetSessionPath&) const = default;
};

} // namespace PTSLKit
