#pragma once

#include "platform/collaboration/SearchHit.hpp"

#include <optional>
#include <set>
#include <string_view>

namespace KeloAPIKit {

/// The kinds a search's "types" parameter asks for: documents and tasks when it is absent or
/// empty; all six for "all"; otherwise each comma-separated name exactly as written ("docs",
/// "tasks", "apps", "messages", "files", "devices"). Throws KeloError::rejected(400,
/// "invalid_types") for any other piece, the empty piece of a stray comma included; no partial
/// set is answered. Pure: any thread.
std::set<SearchHit::Kind> parseSearchTypes(std::optional<std::string_view> types);

} // namespace KeloAPIKit
