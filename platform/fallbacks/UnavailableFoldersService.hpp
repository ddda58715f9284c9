#pragma once

#include "platform/documents/FoldersService.hpp"

namespace KeloAPIKit {

/// The folder tree for a back end without folders: every call throws KeloError::http(404) at
/// once, whatever its arguments, and nothing is sent. Stateless; any thread.
class UnavailableFoldersService final : public FoldersService {
public:
    using FoldersService::create;
    using FoldersService::suggested;

    std::vector<Folder> list(std::stop_token stop = {}) override;
    Folder create(const std::string& name, const std::optional<std::string>& parentId,
                  std::stop_token stop = {}) override;
    void rename(const std::string& id, const std::string& name, std::stop_token stop = {}) override;
    void move(const std::string& id, const std::optional<std::string>& parentId, std::stop_token stop = {}) override;
    void remove(const std::string& id, std::stop_token stop = {}) override;
    FolderCrumbs fetchCrumbs(const std::string& id, std::stop_token stop = {}) override;
    std::vector<Folder> suggested(bool includeAgent, std::stop_token stop = {}) override;
};

} // namespace KeloAPIKit
