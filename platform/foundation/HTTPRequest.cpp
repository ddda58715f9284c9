/*
 * Reads a request's bearer token and JSON body back out of its raw headers and bytes.
 */
#include "platform/foundation/HTTPRequest.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

std::optional<std::string> HTTPRequest::bearerToken() const {
    constexpr std::string_view prefix = "Bearer ";
    const auto found = headers.find("Authorization");
    // The prefix must match in exact case; "Bearer " with nothing after it gives an empty string,
    // not nullopt.
    if (found == headers.end() || !found->second.starts_with(prefix)) return std::nullopt;
    return found->second.substr(prefix.size());
}

std::optional<JSONValue> HTTPRequest::jsonBody() const {
    if (!body) return std::nullopt;
    try {
        return JSONValue::parse(*body);
    } catch (const KeloError&) {
        return std::nullopt;
    }
}

} // namespace KeloAPIKit
