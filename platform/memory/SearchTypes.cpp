/*
 * Turns a search's type filter into a set of hit kinds through one name table, which serves both
 * the lookup of a single name and the "all" case.
 */
#include "platform/memory/SearchTypes.hpp"

#include "platform/foundation/KeloError.hpp"

#include <array>
#include <utility>

namespace KeloAPIKit {

namespace {

using HitKind = SearchHit::Kind;

// The count must match the rows: a larger one would leave an entry with an empty name, which an
// empty piece would then match instead of being rejected.
constexpr std::array<std::pair<std::string_view, HitKind>, 6> typeNames{{{"docs", HitKind::doc},
                                                                      {"tasks", HitKind::task},
                                                                      {"apps", HitKind::app},
                                                                      {"messages", HitKind::message},
                                                                      {"files", HitKind::file},
                                                                      {"devices", HitKind::device}}};

HitKind kindNamed(std::string_view name) {
    for (const auto& [typeName, kind] : typeNames) {
        if (typeName == name) return kind;
    }
    throw KeloError::rejected(400, "invalid_types");
}

} // namespace

std::set<SearchHit::Kind> parseSearchTypes(std::optional<std::string_view> types) {
    if (!types || types->empty()) return {HitKind::doc, HitKind::task};
    std::set<HitKind> kinds;
    // Only the whole text counts as "all"; in "docs,all" it is looked up as a name and rejected.
    if (*types == "all") {
        for (const auto& [name, kind] : typeNames) kinds.insert(kind);
        return kinds;
    }
    std::string_view rest = *types;
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a comma, npos as the length takes the whole rest.
        kinds.insert(kindNamed(rest.substr(0, comma)));
        if (comma == std::string_view::npos) return kinds;
        rest.remove_prefix(comma + 1);
    }
}

} // namespace KeloAPIKit
