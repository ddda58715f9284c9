#pragma once

#include "platform/documents/RawValueCoding.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace KeloAPIKit {

/// The kind of a workspace document, in the order the kinds are listed.
enum class DocKind { doc, sheet, deck, site };

/// Every kind, in listing order.
inline constexpr std::array<DocKind, 4> allDocKinds{DocKind::doc, DocKind::sheet, DocKind::deck,
                                                    DocKind::site};

/// The wire text: "doc", "sheet", "deck", "site".
std::string_view rawValue(DocKind kind);
/// The kind of an exact wire text (case-sensitive, untrimmed); nullopt for any other.
std::optional<DocKind> fromRawValue(std::string_view text, DocKind*);
/// "Doc", "Sheet", "Deck", "Site".
std::string_view displayName(DocKind kind);

/// The kind of a free-form document type ("spreadsheet", "Slides", …), lower-cased but not
/// trimmed; an absent, empty or unknown type is a doc. Pure: any thread.
DocKind docKindFromDocType(const std::optional<std::string_view>& docType);

} // namespace KeloAPIKit
