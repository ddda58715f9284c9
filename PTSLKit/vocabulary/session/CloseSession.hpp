#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <tuple>

namespace PTSLKit {

/// Closes the open session, saving it first when `saveOnClose` is set.
struct CloseSession {
    bool saveOnClose = false;

    static constexpr PTSLCommand command = PTSLCommand::closeSession;
    static constexpr bool hasBody = true;
    using Response = PTSLEmpty;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"saveOnClose", &CloseSession::saveOnClose}};
    }
    bool operator==(const CloseSession&) const = default;
};

} // namespace PTSLKit
