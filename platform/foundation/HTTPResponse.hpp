#pragma once

#include "platform/foundation/HTTPRequest.hpp"
#include "platform/foundation/JSONValue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// A whole HTTP answer. The status is not judged here: callers decide what it means. A plain
/// value; any thread.
struct HTTPResponse {
    int status = 0;
    /// Repeated fields of one name arrive joined with ", " under the first spelling seen.
    HTTPHeaders headers;
    std::string body;

    bool operator==(const HTTPResponse&) const = default;

    /// The value of a header whose name equals `name` ignoring case; nullopt when none does.
    std::optional<std::string> header(std::string_view name) const;

    /// `status` with only "Content-Type: application/json" and `value` encoded as the body; the
    /// body stays empty when the value cannot be encoded (a number that is not finite).
    static HTTPResponse json(int status, const JSONValue& value);
};

/// ASCII case-insensitive equality of two header names.
bool sameHeaderName(std::string_view a, std::string_view b);

} // namespace KeloAPIKit
