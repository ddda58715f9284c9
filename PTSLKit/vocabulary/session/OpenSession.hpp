/*
 * Describes the request that opens a session: one path in, PTSLEmpty as the reply type.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// Opens the session file at `sessionPath`.
struct OpenSession {
    // Empty until the caller fills it; this type places no condition on the text.
    std::string sessionPath{};

    static constexpr PTSLCommand command = PTSLCommand::openSession;
    static constexpr bool hasBody = true;
    using Response = PTSLEmpty;

    static constexpr auto fields() { return std::tuple{PTSLField{"sessionPath", &OpenSession::sessionPath}}; }
    bool operator==(const OpenSession&) const = default;
};

} // namespace PTSLKit
