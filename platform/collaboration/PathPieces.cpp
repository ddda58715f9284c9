/*
 * Splits paths at slashes, either as given or after percent-decoding a URL's path.
 */
#include "platform/collaboration/PathPieces.hpp"

#include "support/text/PercentCoding.hpp"

#include <algorithm>

namespace KeloAPIKit {

std::vector<std::string_view> pathPieces(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t slash = std::min(text.find('/', start), text.size());
        // Equal positions mean an empty piece, from a leading, doubled or trailing slash.
        if (slash > start) out.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::optional<std::vector<std::string>> decodedPathPieces(const URL& url) {
    // Decoding comes before splitting, so "/a%2Fb" gives two pieces, a and b.
    const auto path = Support::PercentCoding::decode(url.path());
    if (!path) return std::nullopt;
    // Owns copies, because the views point into the local path.
    std::vector<std::string> out;
    for (const std::string_view piece : pathPieces(*path))
        out.emplace_back(piece);
    return out;
}

} // namespace KeloAPIKit
