#pragma once

#include "platform/documents/Folder.hpp"
#include "platform/memory/MemoryState.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The workspace folder tree over the stored folders: the listing with computed depths and
/// counts, and the changes the folders service makes, each announced to the event streams with
/// the signed-in user as actor. Each runs inside one turn of the state's actor; refusals are
/// KeloError::rejected, thrown before anything changes.
struct MemoryFolderTree {
    /// Depth first from the top level, children by name (case-insensitive, stable); depth is
    /// the level, doc_count the documents and presentations filed directly in the folder. A
    /// folder whose parent is missing is left out with its subtree.
    static std::vector<Folder> folderTree(const MemorySeed& seed);
    /// Appends a new folder "f-<n>" (depth one below a stored parent, else 0) and announces
    /// "folder.created"; the parent is not checked. Answers the stored record.
    static Folder createFolder(MemoryState::Turn& turn, std::string name, std::optional<std::string> parentId,
                               bool isSystem);
    /// Renames and announces "folder.updated"; false when no folder has the id.
    static bool renameFolder(MemoryState::Turn& turn, std::string_view id, std::string name);
    /// Moves under a stored parent or to the top level (absent): 404 "not_found", 400
    /// "unknown_folder", 409 "folder_cycle". Touches the new parent, announces "folder.updated".
    static void moveFolder(MemoryState::Turn& turn, std::string_view id, const std::optional<std::string>& parentId);
    /// Deletes (404 "not_found"; 409 "folder_not_empty" for a system folder with contents),
    /// lifting subfolders, documents and presentations to its parent; announces
    /// "folder.deleted".
    static void deleteFolder(MemoryState::Turn& turn, std::string_view id);
    /// At most 12 listed folders, most used first, then most filled, then by name; the agent's
    /// trees left out unless `includeAgent`.
    static std::vector<Folder> suggestedFolders(const MemoryState::Turn& turn, bool includeAgent);

    /// Whether the folder's top-level ancestor (itself at the top level) is an agent folder.
    static bool isAgentFolder(std::string_view folderId, const std::vector<Folder>& folders);
    /// Orders names as the user's language does, ignoring letter case; false for names equal but
    /// for case.
    static bool nameBefore(std::string_view left, std::string_view right);
};

} // namespace KeloAPIKit
