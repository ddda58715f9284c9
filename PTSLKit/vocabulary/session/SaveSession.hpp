#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <tuple>

namespace PTSLKit {

/// Saves the open session; sent without a body.
struct SaveSession {
    static constexpr PTSLCommand command = PTSLCommand::saveSession;
    static constexpr bool hasBody = false;
    using Response = PTSLEmpty;

    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const SaveSession&) const = default;
};

} // namespace PTSLKit
