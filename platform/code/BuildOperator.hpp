#pragma once

#include "platform/foundation/URL.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// Where the build API is and the operator key it accepts as a bearer token. A plain value.
struct BuildOperator {
    static constexpr std::string_view apiVariable = "KELO_BUILD_API";
    static constexpr std::string_view keyVariable = "KELO_BUILD_OPERATOR_KEY";

    URL apiBaseURL;
    std::string operatorKey;

    /// The operator of `environment` (the process environment): both variables trimmed of
    /// white space and line breaks, the base a URL with a host and the key not empty; nullopt
    /// otherwise, without a message. Pure.
    static std::optional<BuildOperator> fromEnvironment(const std::map<std::string, std::string>& environment);

    bool operator==(const BuildOperator&) const = default;
};

} // namespace KeloAPIKit
