#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace PTSLKit {

/// Reply of RegisterConnection: the session id of the connection.
struct RegisterConnectionResponse {
    std::optional<std::string> sessionId{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sessionId", &RegisterConnectionResponse::sessionId}};
    }
    bool operator==(const RegisterConnectionResponse&) const = default;
};

} // namespace PTSLKit
