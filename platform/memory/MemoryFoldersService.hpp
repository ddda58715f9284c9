#pragma once

#include "platform/documents/Folder.hpp"
#include "platform/documents/FolderCrumbs.hpp"
#include "platform/documents/FoldersService.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The folders service of the in-memory back end: the workspace folder tree of the shared
/// state, with the server's refusals and change events. Holds nothing of its own; any thread.
/// Every call first checks that a token pair is stored (KeloError::unauthorized) and throws
/// KeloError::rejected for a refusal, with nothing changed.
class MemoryFoldersService : public FoldersService {
public:
    MemoryFoldersService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// Depth first, children by name, with computed depths and counts.
    std::vector<Folder> list(std::stop_token stop = {});
    /// A trimmed name of 1…200 characters (400 "invalid_name") under a stored parent (400
    /// "unknown_folder"), or at the top level for an absent or empty parent. Answers the
    /// folder as the tree lists it.
    Folder create(const std::string& name, const std::optional<std::string>& parentId, std::stop_token stop = {});
    void rename(const std::string& id, const std::string& name, std::stop_token stop = {});
    /// An absent or empty parent moves the folder to the top level.
    void move(const std::string& id, const std::optional<std::string>& parentId, std::stop_token stop = {});
    /// Plain folders go with their contents lifted one level; system folders only when empty.
    void remove(const std::string& id, std::stop_token stop = {});
    /// The folder as the tree lists it with its ancestors, top-level first; 404 "not_found"
    /// for a folder the tree does not list.
    FolderCrumbs fetchCrumbs(const std::string& id, std::stop_token stop = {});
    std::vector<Folder> suggested(bool includeAgent, std::stop_token stop = {});

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
