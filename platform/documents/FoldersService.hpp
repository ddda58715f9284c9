#pragma once

#include "platform/documents/Folder.hpp"
#include "platform/documents/FolderCrumbs.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The platform's service for the workspace's folder tree, as the back end hands it out (live,
/// in memory or unavailable). Held as std::shared_ptr; any thread. Every call blocks and throws
/// KeloError; a name or a move the service can refuse itself is refused before any request.
class FoldersService {
public:
    virtual ~FoldersService() = default;
    /// Every folder of the current workspace.
    virtual std::vector<Folder> list(std::stop_token stop = {}) = 0;
    /// A new folder named `name` (trimmed; 1 to 200 characters, else rejected(400,
    /// "invalid_name")) under `parentId`, or at the top level when it is absent or empty.
    virtual Folder create(const std::string& name, const std::optional<std::string>& parentId,
                          std::stop_token stop = {}) = 0;
    /// Renames the folder; the name is checked as create's.
    virtual void rename(const std::string& id, const std::string& name, std::stop_token stop = {}) = 0;
    /// Moves the folder under `parentId`, or to the top level when it is absent. A folder moved
    /// under itself is rejected(409, "folder_cycle").
    virtual void move(const std::string& id, const std::optional<std::string>& parentId, std::stop_token stop = {}) = 0;
    /// Deletes the folder.
    virtual void remove(const std::string& id, std::stop_token stop = {}) = 0;
    /// The folder's trail from the top.
    virtual FolderCrumbs fetchCrumbs(const std::string& id, std::stop_token stop = {}) = 0;
    /// Folders worth filing into, the agent's among them when `includeAgent`.
    virtual std::vector<Folder> suggested(bool includeAgent, std::stop_token stop = {}) = 0;
};

} // namespace KeloAPIKit
