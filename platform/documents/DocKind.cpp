/*
 * Converts document kinds to their texts and back. Wire text is matched exactly against
 * `rawValue`, while a free-form type goes through a looser synonym match that always yields a
 * kind.
 */
#include "platform/documents/DocKind.hpp"

#include "support/text/Text.hpp"

#include <string>

namespace KeloAPIKit {

std::string_view rawValue(DocKind kind) {
    switch (kind) {
    case DocKind::doc:
        return "doc";
    case DocKind::sheet:
        return "sheet";
    case DocKind::deck:
        return "deck";
    case DocKind::site:
        return "site";
    }
    // Reached only by a value outside the enumerators. With no `default` label, compilers can warn
    // about a kind the switch leaves out.
    return "doc";
}

std::optional<DocKind> fromRawValue(std::string_view text, DocKind*) {
    // A new kind must also join `allDocKinds`, or its own text reads back as nullopt.
    for (DocKind kind : allDocKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

std::string_view displayName(DocKind kind) {
    switch (kind) {
    case DocKind::doc:
        return "Doc";
    case DocKind::sheet:
        return "Sheet";
    case DocKind::deck:
        return "Deck";
    case DocKind::site:
        return "Site";
    }
    return "Doc";
}

DocKind docKindFromDocType(const std::optional<std::string_view>& docType) {
    // "Slides" becomes "slides" and gives a deck; " sheet" keeps its space, matches nothing and
    // gives a doc.
    const std::string type = Support::Text::lowercased(docType.value_or(""));
    if (type == "spreadsheet" || type == "sheet") return DocKind::sheet;
    if (type == "presentation" || type == "deck" || type == "slides") return DocKind::deck;
    if (type == "website" || type == "site") return DocKind::site;
    return DocKind::doc;
}

} // namespace KeloAPIKit
