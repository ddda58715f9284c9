/*
 * Lists, changes and ranks the folders of the shared seed. They are stored flat, each naming its
 * parent; the listing walks those links from the top level and works out depth and item counts
 * afresh on each call, and the suggestions are ranked from that listing. The changing methods run
 * inside a caller's turn, make any refusal before their first write, and announce the folder event
 * once the seed holds the new state. One name comparison orders both siblings and suggestions.
 */
#include "platform/memory/MemoryFolderTree.hpp"

#include "platform/documents/FolderTree.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryPlacement.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>

namespace KeloAPIKit {

namespace {

// A system folder always lists as one, whatever type it was written with.
Folder withSystemType(Folder folder) {
    // Only a missing type is filled in; a system folder that already has a folderType keeps it.
    if (folder.isSystem && !folder.folderType) folder.folderType = "system";
    return folder;
}

std::optional<std::size_t> indexOf(const std::vector<Folder>& folders, std::string_view id) {
    const auto found = std::ranges::find(folders, id, &Folder::id);
    if (found == folders.end()) return std::nullopt;
    return static_cast<std::size_t>(found - folders.begin());
}

// Names as the user's language orders them, letter case aside ("émile" before "Zoe"); accents
// still tell names apart. The POSIX locale (no LANG) would order by code point, so it gives way
// to the root collation. Made once; comparing with it is safe from any thread.
std::unique_ptr<const icu::Collator> folderNameCollator() {
    icu::Locale locale = icu::Locale::getDefault();
    if (locale.isBogus() || std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        // ICU calls return at once when handed a failed status, so it is cleared before trying the
        // root collation.
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // A null result is allowed: nameBefore then compares lowercased names instead.
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

} // namespace

std::vector<Folder> MemoryFolderTree::folderTree(const MemorySeed& seed) {
    // Counts documents and presentations together, and only those directly in a folder: an item in
    // a subfolder adds nothing to the parent's count.
    std::map<std::string, std::int64_t, std::less<>> counts;
    for (const DocDetail& doc : seed.docs) {
        if (doc.folderId) ++counts[*doc.folderId];
    }
    for (const PresentationDetail& presentation : seed.presentations) {
        if (presentation.folderId) ++counts[*presentation.folderId];
    }
    std::vector<Folder> listed;
    // Folders whose parent links form a cycle never hang off the top level, so the walk ends;
    // the depth bound only guards against a store that breaks that.
    std::function<void(const std::optional<std::string>&, std::int64_t)> walk =
        [&](const std::optional<std::string>& parentId, std::int64_t depth) {
            std::vector<Folder> children = FolderTree::children(parentId, seed.folders);
            // Stable, so siblings whose names compare equal, such as "Notes" and "notes", keep
            // their stored order.
            std::ranges::stable_sort(children, [](const Folder& left, const Folder& right) {
                return nameBefore(left.name, right.name);
            });
            for (Folder& child : children) {
                // With three folders in a chain the depths are 0, 1 and 2, so a sound tree never
                // goes past the folder count.
                if (depth > static_cast<std::int64_t>(seed.folders.size())) return;
                child.depth = depth;
                const auto count = counts.find(child.id);
                child.docCount = count == counts.end() ? 0 : count->second;
                // Copied because the child is moved into the list before the walk below it needs
                // the id.
                const std::string id = child.id;
                listed.push_back(withSystemType(std::move(child)));
                walk(id, depth + 1);
            }
        };
    walk(std::nullopt, 0);
    return listed;
}

Folder MemoryFolderTree::createFolder(MemoryState::Turn& turn, std::string name, std::optional<std::string> parentId,
                                      bool isSystem) {
    Folder folder;
    folder.id = turn.nextId("f");
    folder.name = std::move(name);
    if (parentId) {
        // The parent is looked up only for its depth, and before parentId is moved from. An id
        // that finds no folder is not refused here, so a caller that wants a refusal checks first.
        if (const auto parent = MemoryPlacement::folder(turn.seed, *parentId)) folder.depth = parent->depth + 1;
    }
    folder.parentId = std::move(parentId);
    folder.icon = "folder";
    folder.isSystem = isSystem;
    if (isSystem) folder.folderType = "system";
    turn.seed.folders.push_back(folder);
    turn.emitEvent("folder.created", "folder", folder.id, MemoryPlacement::userId(turn.seed),
                   JSONValue::object({{"name", folder.name}, {"parent_id", MemoryPlacement::textOrNull(folder.parentId)}}));
    return folder;
}

bool MemoryFolderTree::renameFolder(MemoryState::Turn& turn, std::string_view id, std::string name) {
    const auto index = indexOf(turn.seed.folders, id);
    // An unknown id is answered with false and no event, where moving and deleting throw a 404.
    if (!index) return false;
    Folder& folder = turn.seed.folders[*index];
    folder.name = std::move(name);
    folder = withSystemType(std::move(folder));
    turn.emitEvent("folder.updated", "folder", folder.id, MemoryPlacement::userId(turn.seed),
                   JSONValue::object({{"name", folder.name}}));
    return true;
}

void MemoryFolderTree::moveFolder(MemoryState::Turn& turn, std::string_view id,
                                  const std::optional<std::string>& parentId) {
    const auto index = indexOf(turn.seed.folders, id);
    if (!index) throw KeloError::rejected(404, "not_found");
    if (parentId && !indexOf(turn.seed.folders, *parentId)) throw KeloError::rejected(400, "unknown_folder");
    // With A above B, putting A under B would cut both off from the top level, and folderTree
    // would no longer list either. An absent parent moves the folder to the top level.
    if (FolderTree::isAncestor(id, parentId, turn.seed.folders)) throw KeloError::rejected(409, "folder_cycle");
    Folder& folder = turn.seed.folders[*index];
    folder.parentId = parentId;
    folder = withSystemType(std::move(folder));
    const std::string folderId = folder.id;
    MemoryPlacement::touchFolder(turn, parentId);
    turn.emitEvent("folder.updated", "folder", folderId, MemoryPlacement::userId(turn.seed),
                   JSONValue::object({{"parent_id", MemoryPlacement::textOrNull(parentId)}}));
}

void MemoryFolderTree::deleteFolder(MemoryState::Turn& turn, std::string_view id) {
    MemorySeed& seed = turn.seed;
    const auto index = indexOf(seed.folders, id);
    if (!index) throw KeloError::rejected(404, "not_found");
    const bool holdsDocs = std::ranges::any_of(seed.docs, [&](const DocDetail& doc) { return doc.folderId == id; });
    const bool holdsDecks = std::ranges::any_of(
        seed.presentations, [&](const PresentationDetail& presentation) { return presentation.folderId == id; });
    const bool holdsFolders =
        std::ranges::any_of(seed.folders, [&](const Folder& folder) { return folder.parentId == id; });
    // Only system folders are protected, and only while something is directly inside them. An
    // ordinary folder is deleted with its contents handed to its parent.
    if (seed.folders[*index].isSystem && (holdsDocs || holdsDecks || holdsFolders)) {
        throw KeloError::rejected(409, "folder_not_empty");
    }

    // A copy, because erasing shifts the later folders into its place while the loops and the
    // event still need its id and parent.
    const Folder deleted = seed.folders[*index];
    seed.folders.erase(seed.folders.begin() + static_cast<std::ptrdiff_t>(*index));
    for (Folder& folder : seed.folders) {
        if (folder.parentId != deleted.id) continue;
        // Children move up one level: deleting B from A > B > C leaves C under A, and deleting a
        // top-level folder leaves its children at the top level.
        folder.parentId = deleted.parentId;
        folder = withSystemType(std::move(folder));
    }
    for (DocDetail& doc : seed.docs) {
        if (doc.folderId != deleted.id) continue;
        doc.folderId = deleted.parentId;
        // The stored name was the deleted folder's, so it is dropped rather than left beside the
        // new folderId.
        doc.folderName.reset();
    }
    for (PresentationDetail& presentation : seed.presentations) {
        if (presentation.folderId != deleted.id) continue;
        presentation.folderId = deleted.parentId;
        presentation.folderName.reset();
    }
    // The parent in the event tells a listener where the contents went; the moved items get no
    // events of their own here.
    turn.emitEvent("folder.deleted", "folder", deleted.id, MemoryPlacement::userId(seed),
                   JSONValue::object({{"parent_id", MemoryPlacement::textOrNull(deleted.parentId)}}));
}

std::vector<Folder> MemoryFolderTree::suggestedFolders(const MemoryState::Turn& turn, bool includeAgent) {
    const std::vector<Folder> listed = folderTree(turn.seed);
    std::vector<Folder> kept;
    for (const Folder& folder : listed) {
        // Checked against the full listing, not the kept folders, because the test climbs to the
        // top-level ancestor.
        if (includeAgent || !isAgentFolder(folder.id, listed)) kept.push_back(folder);
    }
    const auto touches = [&](const Folder& folder) {
        const auto found = turn.runtime.folderTouches.find(folder.id);
        return found == turn.runtime.folderTouches.end() ? 0 : found->second;
    };
    // Touch value first, then item count, then name: a folder with touch value 3 and one item
    // precedes one with 1 and forty items. A folder with no entry ranks as 0.
    std::ranges::stable_sort(kept, [&](const Folder& left, const Folder& right) {
        if (touches(left) != touches(right)) return touches(left) > touches(right);
        if (left.docCount != right.docCount) return left.docCount > right.docCount;
        return nameBefore(left.name, right.name);
    });
    // Cut after sorting, so the twelve that stay are the highest ranked.
    if (kept.size() > 12) kept.resize(12);
    return kept;
}

bool MemoryFolderTree::isAgentFolder(std::string_view folderId, const std::vector<Folder>& folders) {
    // The top-level ancestor's name decides, so a folder nested at any depth under an agent folder
    // counts as one too. No top-level name means false.
    const auto name = FolderTree::topLevelName(folderId, folders);
    return name && Folder::agentFolderNames().contains(*name);
}

bool MemoryFolderTree::nameBefore(std::string_view left, std::string_view right) {
    // Built on the first call and kept for the process, so a later change of the default locale
    // does not alter the order.
    static const std::unique_ptr<const icu::Collator> collator = folderNameCollator();
    if (collator) {
        const auto piece = [](std::string_view text) {
            // The length is passed explicitly because a string_view need not end in a null
            // character.
            return icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()));
        };
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult order = collator->compareUTF8(piece(left), piece(right), status);
        // Equal names give false in both directions, as the sorts require of their comparison.
        if (U_SUCCESS(status)) return order == UCOL_LESS;
    }
    return Support::Text::lowercased(left) < Support::Text::lowercased(right);
}

} // namespace KeloAPIKit
