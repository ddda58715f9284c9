#pragma once

#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/URL.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// Orders header names ignoring ASCII letter case, as HTTP compares them.
struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const noexcept {
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(a) < lower(b);
        });
    }
};

/// Header fields to send or received: one value per name, names compared ignoring letter case,
/// so setting "content-type" replaces a "Content-Type" already there (the first spelling stays)
/// and a name never goes out twice.
using HTTPHeaders = std::map<std::string, std::string, HeaderNameLess>;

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

    /// The "Authorization" header without its "Bearer " prefix; nullopt when there is none or it
    /// is not a bearer token.
    std::optional<std::string> bearerToken() const;
    /// The body as JSON; nullopt when there is none or it is not JSON.
    std::optional<JSONValue> jsonBody() const;
    const std::string& path() const { return url.path(); }
    /// The query text after "?"; nullopt when the URL has none.
    const std::optional<std::string>& query() const { return url.query(); }
};

} // namespace KeloAPIKit
