#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace PTSLKit {

/// Reply of GetSessionStartTime: the start time as the text Pro Tools sends.
struct SessionStartTimeResponse {
    std::optional<std::string> sessionStartTime{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sessionStartTime", &SessionStartTimeResponse::sessionStartTime}};
    }
    bool operator==(const SessionStartTimeResponse&) const = default;
};

} // namespace PTSLKit
