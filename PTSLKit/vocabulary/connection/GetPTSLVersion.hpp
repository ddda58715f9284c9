#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/connection/PTSLVersionResponse.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the version of the scripting interface; sent without a body.
struct GetPTSLVersion {
    static constexpr PTSLCommand command = PTSLCommand::getPTSLVersion;
    static constexpr bool hasBody = false;
    using Response = PTSLVersionResponse;

    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const GetPTSLVersion&) const = default;
};

} // namespace PTSLKit
