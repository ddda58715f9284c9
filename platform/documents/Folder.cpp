/*
 * Builds, copies, decodes and hashes folders, filling in whichever of `isSystem` and `folderType`
 * was left out. make() derives a missing type from the flag, while fromJSON() derives a missing
 * flag from the type. with() goes through make(), so copies follow the first rule as well. The
 * hash covers the same eleven fields as the defaulted equality.
 */
#include "platform/documents/Folder.hpp"

#include "platform/documents/HashCombine.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoder.hpp"

#include <limits>

namespace KeloAPIKit {

const std::array<std::string_view, 3>& Folder::agentSubfolderNames() {
    static const std::array<std::string_view, 3> names{"Sessions", "Plans", "Working"};
    return names;
}

const std::set<std::string, std::less<>>& Folder::agentFolderNames() {
    static const std::set<std::string, std::less<>> names{"Keloy", "strategy-repo"};
    return names;
}

Folder Folder::make(std::string id, std::string name, std::optional<std::string> parentId, std::int64_t depth,
                    std::int64_t docCount, std::optional<std::string> icon, bool isSystem,
                    std::int64_t deckCount, std::optional<std::string> folderType,
                    std::optional<std::string> path, std::optional<double> score) {
    // Works in one direction only: a given type is kept as it is, and the type "system" does not
    // set the flag.
    if (!folderType && isSystem) folderType = "system";
    return Folder{
        std::move(id), std::move(name), std::move(parentId),   depth,           docCount, std::move(icon),
        isSystem,      deckCount,       std::move(folderType), std::move(path), score};
}

// The outer optional of `parentId` says whether to replace it, the inner one is the new value, so
// value_or can yield "no parent". A decoded system folder without a type gains "system" here, and
// even a copy with no changes then differs from its source.
Folder Folder::with(const Changes& changes) const {
    return make(id, changes.name.value_or(name), changes.parentId.value_or(parentId),
                changes.depth.value_or(depth), changes.docCount.value_or(docCount), icon, isSystem,
                changes.deckCount.value_or(deckCount), folderType, path, score);
}

std::int64_t Folder::itemCount() const {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(docCount, deckCount, &sum)) return sum;
    // A sum can overflow only when both counts have the same sign, so the sign of one tells which
    // end was passed: the largest value plus 1 stays at the largest value.
    return docCount < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

Folder Folder::fromJSON(const nlohmann::json& json, const Support::CodingPath& path) {
    Folder folder = KeloWire::readFields<Folder>(json, path);
    // Must run after the fields are read, since it needs the decoded type. An explicit false is
    // kept even beside the type "system"; only an absent flag is derived.
    if (KeloWire::isAbsent(json, "is_system")) folder.isSystem = folder.folderType == "system";
    return folder;
}

nlohmann::ordered_json Folder::toJSON() const {
    return KeloWire::writeFields(*this);
}

} // namespace KeloAPIKit

std::size_t std::hash<KeloAPIKit::Folder>::operator()(const KeloAPIKit::Folder& folder) const {
    std::size_t seed = 0;
    KeloAPIKit::hashCombine(seed, folder.id);
    KeloAPIKit::hashCombine(seed, folder.name);
    KeloAPIKit::hashCombine(seed, folder.parentId);
    KeloAPIKit::hashCombine(seed, folder.depth);
    KeloAPIKit::hashCombine(seed, folder.docCount);
    KeloAPIKit::hashCombine(seed, folder.icon);
    KeloAPIKit::hashCombine(seed, folder.isSystem);
    KeloAPIKit::hashCombine(seed, folder.deckCount);
    KeloAPIKit::hashCombine(seed, folder.folderType);
    KeloAPIKit::hashCombine(seed, folder.path);
    KeloAPIKit::hashCombine(seed, folder.score);
    return seed;
}
