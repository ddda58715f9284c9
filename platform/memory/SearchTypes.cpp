#include "platform/memory/SearchTypes.hpp"

#include "platform/foundation/KeloError.hpp"

#include <array>
#include <utility>

namespace KeloAPIKit {

namespace {

using Kind = SearchHit::Kind;

constexpr std::array<std::pair<std::string_view, Kind>, 6> typeNames{{{"docs", Kind::doc},
                                                                      {"tasks", Kind::task},
                                                                      {"apps", Kind::app},
                                                                      {"messages", Kind::message},
                                                                      {"files", Kind::file},
                                                                      {"devices", Kind::device}}};

Kind kindNamed(std::string_view name) {
    for (const auto& [typeName, kind] : typeNames) {
        if (typeName == name) return kind;
    }
    throw KeloError::rejected(400, "invalid_types");
}

} // namespace

std::set<SearchHit::Kind> parseSearchTypes(std::optional<std::string_view> types) {
    if (!types || types->empty()) return {Kind::doc, Kind::task};
    std::set<Kind> kinds;
    if (*types == "all") {
        for (const auto& [name, kind] : typeNames) kinds.insert(kind);
        return kinds;
    }
    std::string_view rest = *types;
    while (true) {
        const std::size_t comma = rest.find(',');
        kinds.insert(kindNamed(rest.substr(0, comma)));
        if (comma == std::string_view::npos) return kinds;
        rest.remove_prefix(comma + 1);
    }
}

} // namespace KeloAPIKit
