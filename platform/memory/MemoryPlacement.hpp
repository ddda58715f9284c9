#pragma once

#include "platform/documents/DocDetail.hpp"
#include "platform/documents/Folder.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "platform/memory/MemoryState.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// Where a workspace document lives and how often a folder is used: the steps the in-memory
/// documents, folders and presentations services share. Each runs inside one turn of the
/// state's actor, so a check and the write relying on it are never split. Refusals are
/// KeloError::rejected, thrown before anything changes.
struct MemoryPlacement {
    /// The signed-in user's id: the actor of the changes the user makes.
    static std::string userId(const MemorySeed& seed);
    /// The signed-in user's name as the workspace's member list gives it, else the profile's
    /// e-mail address.
    static std::string userName(const MemorySeed& seed);

    /// The first stored folder with the id, as stored (its depth and count are not computed).
    static std::optional<Folder> folder(const MemorySeed& seed, std::string_view id);
    /// Counts one more use of the folder; nothing for an absent id. The id is not checked.
    static void touchFolder(MemoryState::Turn& turn, const std::optional<std::string>& folderId);
    /// Stamps the document as opened now and touches its folder (found by exact id).
    static void markDocOpened(MemoryState::Turn& turn, std::string_view docId);
    /// Writes `doc` at `index` as made by the user, an empty folder name dropped; answers it.
    static const DocDetail& storeDoc(MemoryState::Turn& turn, std::size_t index, DocDetail doc);
    /// Stores the document (exact id) again as made by the user; nothing for an unknown id.
    static void markDocUserEdited(MemoryState::Turn& turn, std::string_view docId);
    /// {"title", "slug", "folder_id", "workspace"} of a document change, then `extra` on top.
    static JSONValue docChangeHint(const MemoryState::Turn& turn, const DocDetail& doc,
                                   const std::map<std::string, JSONValue>& extra = {});
    /// The folder a new document or presentation goes to: the given one (400 "unknown_folder"
    /// when it names none), else the documents setting's folder, else the top-level Inbox,
    /// made (and announced) when there is none.
    static std::string resolveNewDocFolder(MemoryState::Turn& turn, const std::optional<std::string>& folderId);
    /// Files the document (id or slug; 404 "not_found") in the folder (400 "unknown_folder"),
    /// or unfiles it for an absent folder; stamps it, touches the folder, announces
    /// "doc.updated". Answers the stored document.
    static DocDetail moveDocToFolder(MemoryState::Turn& turn, std::string_view key,
                                     const std::optional<std::string>& folderId);
    /// Marks the document (id or slug; 404 "not_found") important or not, without stamping it,
    /// and announces "doc.updated" with "is_important". Answers the stored document.
    static DocDetail setDocImportant(MemoryState::Turn& turn, std::string_view key, bool important);

    /// The index of the first stored document whose id, or slug, equals `key`.
    static std::optional<std::size_t> findByIdOrSlug(const MemorySeed& seed, std::string_view key);
    /// The index of the first stored document whose id equals `id`.
    static std::optional<std::size_t> findById(const MemorySeed& seed, std::string_view id);
    /// The slug of a new document or presentation: the title lower-cased, each space a hyphen;
    /// nothing else changes, and slugs are not made unique.
    static std::string slugOf(std::string_view title);
    /// A hint value: the text, or null.
    static JSONValue textOrNull(const std::optional<std::string>& text);
    /// The current time as an internet date-time, UTC, whole seconds.
    static std::string isoNow(const MemoryState::Turn& turn);
};

} // namespace KeloAPIKit
