#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/SessionNameResponse.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the name of the open session; sent without a body.
struct GetSessionName {
    static constexpr PTSLCommand command = PTSLCommand::getSessionName;
    static constexpr bool hasBody = false;
    using Response = SessionNameResponse;

    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const GetSessionName&) const = default;
};

} // namespace PTSLKit
