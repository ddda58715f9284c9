#pragma once

#include "platform/documents/FoldersService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// FoldersService over "/api/docs/folders" through the back end's client: one request per call
/// (create lists the folders again to describe the new one), names trimmed and counted in
/// user-perceived characters before anything is sent. Holds nothing but the client: any thread.
class LiveFoldersService final : public LiveService<FoldersService> {
public:
    using LiveService::LiveService;

    std::vector<Folder> list(std::stop_token stop = {}) override;
    /// The folder as the re-listed tree shows it; one made from what was sent when the list
    /// does not hold it yet. When the listing fails the folder may exist all the same.
    Folder create(const std::string& name, const std::optional<std::string>& parentId, std::stop_token stop = {}) override;
    void rename(const std::string& id, const std::string& name, std::stop_token stop = {}) override;
    /// Only a move under itself is refused here; a move under a descendant is the server's to refuse.
    void move(const std::string& id, const std::optional<std::string>& parentId, std::stop_token stop = {}) override;
    /// The answer must be a JSON object; whether it says "deleted" is not looked at.
    void remove(const std::string& id, std::stop_token stop = {}) override;
    FolderCrumbs fetchCrumbs(const std::string& id, std::stop_token stop = {}) override;
    std::vector<Folder> suggested(bool includeAgent, std::stop_token stop = {}) override;

    /// Most user-perceived characters in a folder name, after trimming.
    static constexpr std::size_t maxNameLength = 200;
};

} // namespace KeloAPIKit
