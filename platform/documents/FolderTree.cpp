/*
 * Answers parent and child questions by scanning a flat folder list anew for each link it follows.
 * One private lookup serves the single-folder and ancestor questions, and topLevelName builds on
 * the trail that crumbs returns. Upward walks stop at a missing parent or once they have taken as
 * many steps as there are folders.
 */
#include "platform/documents/FolderTree.hpp"

#include <algorithm>

namespace KeloAPIKit {
namespace {

const Folder* lookUp(std::string_view id, std::span<const Folder> folders) {
    const auto found =
        std::find_if(folders.begin(), folders.end(), [&](const Folder& f) { return f.id == id; });
    // Points into the caller's list, so it holds only while that list lives unchanged.
    return found == folders.end() ? nullptr : &*found;
}

} // namespace

std::optional<Folder> FolderTree::findFolder(std::string_view id, std::span<const Folder> folders) {
    if (const Folder* folder = lookUp(id, folders)) return *folder;
    return std::nullopt;
}

bool FolderTree::isAncestor(std::string_view candidate, const std::optional<std::string>& start,
                            std::span<const Folder> folders) {
    if (!start) return false;
    std::string current = *start;
    for (std::size_t links = 0;; ++links) {
        // Compared before the lookup, so an unlisted start or parent id can still match. With a
        // under b under c, start a reaches candidate c after two links.
        if (current == candidate) return true;
        const Folder* folder = lookUp(current, folders);
        if (!folder || links == folders.size() || !folder->parentId) return false;
        current = *folder->parentId;
    }
}

std::vector<FolderCrumb> FolderTree::crumbs(std::string_view folderId, std::span<const Folder> folders) {
    const Folder* folder = lookUp(folderId, folders);
    if (!folder) return {};
    std::vector<FolderCrumb> trail;
    std::optional<std::string> current = folder->parentId;
    for (std::size_t steps = 1; current; ++steps) {
        const Folder* parent = lookUp(*current, folders);
        if (!parent) break;
        trail.push_back(FolderCrumb{parent->id, parent->name});
        // Without a cycle the walk ends before this bound matters. Two folders that are each
        // other's parent give two crumbs and stop here.
        if (steps == folders.size()) break;
        current = parent->parentId;
    }
    // The walk collects the nearest parent first; callers expect the top level first.
    std::reverse(trail.begin(), trail.end());
    return trail;
}

std::optional<std::string> FolderTree::topLevelName(std::string_view folderId,
                                                    std::span<const Folder> folders) {
    const std::vector<FolderCrumb> trail = crumbs(folderId, folders);
    if (!trail.empty()) return trail.front().name;
    // An empty trail means either no listed parent or an unknown id, and this lookup tells them
    // apart.
    if (const Folder* folder = lookUp(folderId, folders)) return folder->name;
    return std::nullopt;
}

std::vector<Folder> FolderTree::children(const std::optional<std::string>& parentId,
                                         std::span<const Folder> folders) {
    std::vector<Folder> found;
    // Two absent parents compare equal, which selects the top level; an absent parent never equals
    // an empty string.
    std::copy_if(folders.begin(), folders.end(), std::back_inserter(found),
                 [&](const Folder& folder) { return folder.parentId == parentId; });
    return found;
}

} // namespace KeloAPIKit
