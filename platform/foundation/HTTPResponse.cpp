#include "platform/foundation/HTTPResponse.hpp"

#include "platform/foundation/KeloError.hpp"

#include <algorithm>
#include <cctype>

namespace KeloAPIKit {

bool sameHeaderName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::optional<std::string> HTTPResponse::header(std::string_view name) const {
    const auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

HTTPResponse HTTPResponse::json(int status, const JSONValue& value) {
    HTTPResponse response{status, {{"Content-Type", "application/json"}}, {}};
    try {
        response.body = value.encoded();
    } catch (const KeloError&) {
        // A number that is not finite has no JSON form: the answer goes out without a body.
    }
    return response;
}

} // namespace KeloAPIKit
