/*
 * Holds the text returned for a session-information request.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace PTSLKit {

/// Reply of ExportSessionInfoAsText.
struct SessionInfoTextResponse {
    // An empty optional stays distinct from an empty string, so check it before reading the text.
    std::optional<std::string> sessionInfo{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sessionInfo", &SessionInfoTextResponse::sessionInfo}};
    }
    bool operator==(const SessionInfoTextResponse&) const = default;
};

} // namespace PTSLKit
