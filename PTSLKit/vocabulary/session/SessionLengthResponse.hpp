#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace PTSLKit {

/// Reply of GetSessionLength: the length as the text Pro Tools sends.
struct SessionLengthResponse {
    std::optional<std::string> sessionLength{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sessionLength", &SessionLengthResponse::sessionLength}};
    }
    bool operator==(const SessionLengthResponse&) const = default;
};

} // namespace PTSLKit
