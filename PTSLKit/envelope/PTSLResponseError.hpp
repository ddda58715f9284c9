#pragma once

#include "PTSLKit/envelope/PTSLCommandError.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace PTSLKit {

/// The command errors of one reply (its error JSON), in the server's order. Compares by value.
struct PTSLResponseError {
    std::vector<PTSLCommandError> errors{};

    bool operator==(const PTSLResponseError&) const = default;

    /// {"errors": [...]}; never fails.
    nlohmann::json toJSON() const;
    /// Reads camel-case keys. Throws PTSLJSONError when "errors" is missing or is
    /// not a list of objects.
    static PTSLResponseError fromJSON(const nlohmann::json& json);

    /// The error JSON as the server sends it: compact, snake-case keys, sorted.
    std::string encode() const;
    /// Reads an error JSON text with the body coder's rules (trimmed, blank as "{}", keys
    /// converted from snake case). Throws PTSLJSONError for text that is not JSON, or what
    /// fromJSON throws.
    static PTSLResponseError decode(std::string_view text);
};

} // namespace PTSLKit
