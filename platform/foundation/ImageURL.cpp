/*
 * Turns an optional address into a URL, trying it alone first and against the base when it has no
 * scheme.
 */
#include "platform/foundation/ImageURL.hpp"

namespace KeloAPIKit {

std::optional<URL> ImageURL::resolve(const std::optional<std::string>& address, const URL& base) {
    if (!address || address->empty()) return std::nullopt;
    if (auto url = URL::parse(*address); url && url->hasScheme()) return url;
    return URL::parse(*address, base);
}

} // namespace KeloAPIKit
