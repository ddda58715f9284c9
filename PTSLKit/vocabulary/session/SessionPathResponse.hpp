/*
 * Holds one optional PTSLFileLocation under the key sessionPath; a default-constructed reply has
 * none, which differs from a present location with default contents.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/PTSLFileLocation.hpp"

#include <optional>
#include <tuple>

namespace PTSLKit {

/// Reply of GetSessionPath.
struct SessionPathResponse {
    std::optional<PTSLFileLocation> sessionPath{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sessionPath", &SessionPathResponse::sessionPath}};
    }
    bool operator==(const SessionPathResponse&) const = default;
};

} // namespace PTSLKit
