#pragma once

#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/URL.hpp"

#include <map>
#include <optional>
#include <string>

namespace KeloAPIKit {

/// Header fields to send or received: one value per name.
using HTTPHeaders = std::map<std::string, std::string>;

/// One HTTP request as the kit's layers describe it to a transport. A plain value; any thread.
struct HTTPRequest {
    std::string method;
    URL url;
    HTTPHeaders headers;
    /// The body bytes; nullopt sends no body (which is not the same as an empty one).
    std::optional<std::string> body;
    /// Seconds the request may go without a byte moving; nullopt: the transport's own limit.
    std::optional<double> timeout;

    bool operator==(const HTTPRequest&) const = default;

    /// The header stored under exactly "Authorization" without its "Bearer " prefix; nullopt
    /// when there is none or it is not a bearer token.
    std::optional<std::string> bearerToken() const;
    /// The body as JSON; nullopt when there is none or it is not JSON.
    std::optional<JSONValue> jsonBody() const;
    const std::string& path() const { return url.path(); }
    /// The query text after "?"; nullopt when the URL has none.
    const std::optional<std::string>& query() const { return url.query(); }
};

} // namespace KeloAPIKit
