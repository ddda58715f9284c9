#pragma once

#include "platform/documents/Folder.hpp"
#include "platform/documents/FolderCrumbs.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// Questions about a folder tree answered from a flat list of its folders, in any order. An id
/// is looked up by the first folder that has it. Every walk takes at most as many steps as the
/// list has folders, so parent links that form a cycle cannot make it run on. Pure: any
/// thread; the list is never changed.
struct FolderTree {
    /// The first folder with `id`; nullopt when none has it.
    static std::optional<Folder> findFolder(std::string_view id, std::span<const Folder> folders);

    /// True when `candidate` is `start` itself (even when no folder has that id) or one of its
    /// ancestors; false for an absent start.
    static bool isAncestor(std::string_view candidate, const std::optional<std::string>& start,
                           std::span<const Folder> folders);

    /// The ancestors of `folderId`, top-level first, the folder itself left out. A parent id
    /// that names no listed folder ends the trail; empty when no folder has `folderId`.
    static std::vector<FolderCrumb> crumbs(std::string_view folderId, std::span<const Folder> folders);

    /// The name of the folder's top-level ancestor, or its own name when it has none in the
    /// list; nullopt when no folder has `folderId`.
    static std::optional<std::string> topLevelName(std::string_view folderId,
                                                   std::span<const Folder> folders);

    /// The folders whose parent is exactly `parentId` (absent: the top-level ones), in list order.
    static std::vector<Folder> children(const std::optional<std::string>& parentId,
                                        std::span<const Folder> folders);
};

} // namespace KeloAPIKit
