/*
 * Holds the session name of a reply as an optional text, so that an absent name differs from an
 * empty one.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace PTSLKit {

/// Reply of GetSessionName.
struct SessionNameResponse {
    std::optional<std::string> sessionName{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sessionName", &SessionNameResponse::sessionName}};
    }
    bool operator==(const SessionNameResponse&) const = default;
};

} // namespace PTSLKit
