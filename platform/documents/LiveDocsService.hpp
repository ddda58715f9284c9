#pragma once

#include "platform/documents/DocsService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// DocsService over "/api/docs" through the back end's client: one request per call, none when
/// one of the service's own checks refuses it; ids are one percent-encoded path segment and
/// every limit is clamped to 1…50. Holds nothing but the client: any thread.
class LiveDocsService final : public LiveService<DocsService> {
public:
    using LiveService::LiveService;

    DocPage list(const std::optional<std::string>& cursor, const std::optional<std::string>& docType, std::int64_t limit,
                 std::stop_token stop = {}) override;
    DocDetail get(const std::string& id, std::stop_token stop = {}) override;
    DocDetail create(const std::string& title, const std::string& content, std::stop_token stop = {}) override;
    DocDetail update(const std::string& id, const std::optional<std::string>& title,
                     const std::optional<std::string>& content, std::stop_token stop = {}) override;
    void archive(const std::string& id, std::stop_token stop = {}) override;
    void trash(const std::string& id, std::stop_token stop = {}) override;
    void untrash(const std::string& id, std::stop_token stop = {}) override;
    RawDownload download(const std::string& id, std::stop_token stop = {}) override;
    std::vector<WorkspaceDocs> listAllWorkspaces(std::int64_t limit, std::stop_token stop = {}) override;
    std::vector<DocHistoryEntry> history(const std::string& id, std::stop_token stop = {}) override;
    DocDiff diff(const std::string& id, std::int64_t from, std::int64_t to, std::stop_token stop = {}) override;
    DocShare share(const std::string& id, const std::string& scope, std::stop_token stop = {}) override;
    RawDownload exportDoc(const std::string& id, std::stop_token stop = {}) override;
    void moveToWorkspace(const std::string& id, const std::string& teamId, std::stop_token stop = {}) override;
    DocCopy copyToWorkspace(const std::string& id, const std::string& teamId, std::stop_token stop = {}) override;
    DocVersions versions(const std::string& id, std::stop_token stop = {}) override;
    DocVersionSnapshot version(const std::string& id, std::int64_t number, std::stop_token stop = {}) override;
    DocRestore restoreVersion(const std::string& id, std::int64_t number, std::stop_token stop = {}) override;
    DocPage query(const DocListQuery& query, std::stop_token stop = {}) override;
    DocDetail createInFolder(const std::string& title, const std::string& content,
                             const std::optional<std::string>& folderId, const std::optional<std::string>& docType,
                             std::stop_token stop = {}) override;
    DocDetail moveToFolder(const std::string& id, const std::optional<std::string>& folderId,
                           std::stop_token stop = {}) override;
    DocImportant setImportant(const std::string& id, bool important, std::stop_token stop = {}) override;
    DocHome home(bool includeAgent, std::stop_token stop = {}) override;
    DocSearchPage search(const DocSearchQuery& query, std::stop_token stop = {}) override;
    DocBlocks blocks(const std::string& id, std::stop_token stop = {}) override;
    DocBlockEdited editBlock(const std::string& id, const std::string& blockId, const DocBlockEdit& edit,
                             std::stop_token stop = {}) override;

    /// The query items of a listing, in the order they are sent. Pure.
    static std::vector<QueryItem> queryItems(const DocListQuery& query);
    /// The query items of a search, in the order they are sent; throws rejected(400,
    /// "q_required") when the text trims to nothing. Pure.
    static std::vector<QueryItem> searchItems(const DocSearchQuery& query);
};

} // namespace KeloAPIKit
