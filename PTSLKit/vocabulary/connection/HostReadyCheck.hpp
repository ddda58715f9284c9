#pragma once

#include "PTSLKit/vocabulary/connection/HostReadyCheckResponse.hpp"
#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks whether Pro Tools is ready for commands; sent without a body.
struct HostReadyCheck {
    static constexpr PTSLCommand command = PTSLCommand::hostReadyCheck;
    static constexpr bool hasBody = false;
    using Response = HostReadyCheckResponse;

    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const HostReadyCheck&) const = default;
};

} // namespace PTSLKit
