/*
 * Looks up folders and documents in the seed, and writes document changes back through one storing
 * step. A change finds the document's index, edits a copy, stores it with storeDoc and then
 * announces the stored result with a hint built from it. Folder use counts and opening times are
 * kept in the turn's runtime part, apart from the seeded documents. An index stays usable only
 * while the document list keeps its order, so it is looked up and used within the same turn.
 */
#include "platform/memory/MemoryPlacement.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryFolderTree.hpp"
#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>

namespace KeloAPIKit {

std::string MemoryPlacement::userId(const MemorySeed& seed) { return seed.profile.userId; }

std::string MemoryPlacement::userName(const MemorySeed& seed) {
    const auto member = std::ranges::find(seed.members, seed.profile.userId, &WorkspaceMember::id);
    return member != seed.members.end() ? member->name : seed.profile.email;
}

std::optional<Folder> MemoryPlacement::folder(const MemorySeed& seed, std::string_view id) {
    const auto found = std::ranges::find(seed.folders, id, &Folder::id);
    if (found == seed.folders.end()) return std::nullopt;
    return *found;
}

void MemoryPlacement::touchFolder(MemoryState::Turn& turn, const std::optional<std::string>& folderId) {
    // The first use of a folder creates its counter at zero before the increment.
    if (folderId) ++turn.runtime.folderTouches[*folderId];
}

void MemoryPlacement::markDocOpened(MemoryState::Turn& turn, std::string_view docId) {
    // The stamp is written before the lookup, so an id that matches no document still gets an
    // opening time, while no folder is touched for it. Opening again replaces the earlier stamp.
    turn.runtime.docOpened.insert_or_assign(std::string(docId), isoNow(turn));
    if (const auto index = findById(turn.seed, docId)) touchFolder(turn, turn.seed.docs[*index].folderId);
}

// The document is taken by value, so a caller may pass the very element stored at the index. The
// index must be valid, since it is not checked here. The answer refers into the list itself;
// callers that go on to emit events copy it first.
const DocDetail& MemoryPlacement::storeDoc(MemoryState::Turn& turn, std::size_t index, DocDetail doc) {
    doc.createdByKind = "user";
    if (doc.folderName && doc.folderName->empty()) doc.folderName.reset();
    turn.seed.docs[index] = std::move(doc);
    return turn.seed.docs[index];
}

void MemoryPlacement::markDocUserEdited(MemoryState::Turn& turn, std::string_view docId) {
    if (const auto index = findById(turn.seed, docId)) storeDoc(turn, *index, turn.seed.docs[*index]);
}

JSONValue MemoryPlacement::docChangeHint(const MemoryState::Turn& turn, const DocDetail& doc,
                                         const std::map<std::string, JSONValue>& extra) {
    JSONValue::Object hint{{"title", JSONValue(doc.title)},
                           {"slug", textOrNull(doc.slug)},
                           {"folder_id", textOrNull(doc.folderId)},
                           {"workspace", JSONValue(turn.activeWorkspaceId())}};
    // An extra value replaces a standard one with the same key.
    for (const auto& [key, value] : extra) hint.insert_or_assign(key, value);
    return JSONValue(std::move(hint));
}

// Choosing a folder can itself change the state, because the last resort creates the Inbox. An
// empty id counts as absent and falls through to the setting.
std::string MemoryPlacement::resolveNewDocFolder(MemoryState::Turn& turn,
                                                 const std::optional<std::string>& folderId) {
    if (folderId && !folderId->empty()) {
        if (!folder(turn.seed, *folderId)) throw KeloError::rejected(400, "unknown_folder");
        return *folderId;
    }
    const std::string& setting = turn.seed.docsNewLocation;
    // "current" and "inbox" are keywords here, not folder ids, and both lead to the Inbox search.
    // So does a setting whose folder no longer exists, which is not treated as an error.
    if (setting != "current" && setting != "inbox" && folder(turn.seed, setting)) return setting;
    const auto inbox = std::ranges::find_if(turn.seed.folders, [](const Folder& candidate) {
        // A nested folder with the Inbox's name does not count; only one without a parent does.
        return candidate.name == Folder::inboxName && !candidate.parentId;
    });
    if (inbox != turn.seed.folders.end()) return inbox->id;
    return MemoryFolderTree::createFolder(turn, std::string(Folder::inboxName), std::nullopt, true).id;
}

DocDetail MemoryPlacement::moveDocToFolder(MemoryState::Turn& turn, std::string_view key,
                                           const std::optional<std::string>& folderId) {
    const auto index = findByIdOrSlug(turn.seed, key);
    if (!index) throw KeloError::rejected(404, "not_found");
    if (folderId && !folder(turn.seed, *folderId)) throw KeloError::rejected(400, "unknown_folder");
    DocDetail moved = turn.seed.docs[*index];
    moved.folderId = folderId;
    // The stored name belonged to the previous folder and would be stale after the move.
    moved.folderName.reset();
    moved.updatedAt = isoNow(turn);
    const DocDetail stored = storeDoc(turn, *index, std::move(moved));
    // Only the destination's use is counted; the folder the document leaves keeps its count.
    touchFolder(turn, folderId);
    turn.emitEvent("doc.updated", "doc", stored.id, userId(turn.seed), docChangeHint(turn, stored));
    return stored;
}

DocDetail MemoryPlacement::setDocImportant(MemoryState::Turn& turn, std::string_view key, bool important) {
    const auto index = findByIdOrSlug(turn.seed, key);
    if (!index) throw KeloError::rejected(404, "not_found");
    DocDetail starred = turn.seed.docs[*index];
    starred.isImportant = important;
    const DocDetail stored = storeDoc(turn, *index, std::move(starred));
    turn.emitEvent("doc.updated", "doc", stored.id, userId(turn.seed),
                   docChangeHint(turn, stored, {{"is_important", JSONValue(stored.isImportant)}}));
    return stored;
}

std::optional<std::size_t> MemoryPlacement::findByIdOrSlug(const MemorySeed& seed, std::string_view key) {
    // Id and slug are tested together on each document in list order, so an earlier document whose
    // slug equals the key wins over a later one whose id does.
    const auto found = std::ranges::find_if(seed.docs, [&](const DocDetail& doc) { return doc.id == key || doc.slug == key; });
    if (found == seed.docs.end()) return std::nullopt;
    return static_cast<std::size_t>(found - seed.docs.begin());
}

std::optional<std::size_t> MemoryPlacement::findById(const MemorySeed& seed, std::string_view id) {
    const auto found = std::ranges::find(seed.docs, id, &DocDetail::id);
    if (found == seed.docs.end()) return std::nullopt;
    return static_cast<std::size_t>(found - seed.docs.begin());
}

std::string MemoryPlacement::slugOf(std::string_view title) {
    std::string slug = Support::Text::lowercased(title);
    // Runs of spaces are not collapsed: "Q3  Plan" with two spaces becomes "q3--plan".
    std::ranges::replace(slug, ' ', '-');
    return slug;
}

JSONValue MemoryPlacement::textOrNull(const std::optional<std::string>& text) {
    return text ? JSONValue(*text) : JSONValue();
}

std::string MemoryPlacement::isoNow(const MemoryState::Turn& turn) { return Support::internetDateTime(turn.now()); }

} // namespace KeloAPIKit
