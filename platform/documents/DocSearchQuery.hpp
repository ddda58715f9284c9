#pragma once

#include "platform/documents/DocKind.hpp"
#include "platform/documents/RawValueCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// How recently a searched document was modified.
enum class DocModifiedWindow { week, month };
/// "7d", "30d".
std::string_view rawValue(DocModifiedWindow window);
std::optional<DocModifiedWindow> fromRawValue(std::string_view text, DocModifiedWindow*);

/// The request for a text search, kept exactly as given (the search text untrimmed). Never
/// written as JSON.
struct DocSearchQuery {
    std::string q{};
    std::optional<DocKind> kind{};
    std::optional<std::string> folderID{};
    std::optional<DocModifiedWindow> modified{};
    bool starred = false; ///< true: only starred documents; false: no restriction
    std::int64_t limit = 0;

    bool operator==(const DocSearchQuery&) const = default;
};

} // namespace KeloAPIKit
