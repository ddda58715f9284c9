#pragma once

#include "platform/foundation/URL.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// `text` split at every "/", empty pieces dropped ("/images//a/" gives images, a). Pure.
std::vector<std::string_view> pathPieces(std::string_view text);

/// The pieces of `url`'s percent-decoded path; nullopt when the path does not decode to UTF-8.
std::optional<std::vector<std::string>> decodedPathPieces(const URL& url);

} // namespace KeloAPIKit
