#pragma once

#include "platform/documents/DocBlockEdit.hpp"
#include "platform/documents/DocBlocks.hpp"
#include "platform/documents/DocDetail.hpp"
#include "platform/documents/DocDiff.hpp"
#include "platform/documents/DocHistory.hpp"
#include "platform/documents/DocHome.hpp"
#include "platform/documents/DocListQuery.hpp"
#include "platform/documents/DocPage.hpp"
#include "platform/documents/DocSearchHit.hpp"
#include "platform/documents/DocSearchQuery.hpp"
#include "platform/documents/DocShare.hpp"
#include "platform/foundation/RawDownload.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The platform's service for documents, their versions, blocks, sharing and files, as the back
/// end hands it out (live, in memory or unavailable). Held as std::shared_ptr; any thread. Every
/// call blocks and throws KeloError. Listing limits are clamped to 1…50; an absent or empty
/// optional text narrows nothing. Three calls are refused before any request:
/// rejected(400, "q_required") for a search text that trims to nothing, (400, "invalid_scope")
/// for a share scope other than "personal", "workspace" or "public", and (400,
/// "invalid_block_edit") for a block edit that lacks a field its operation needs.
class DocsService {
public:
    virtual ~DocsService() = default;
    virtual DocPage list(const std::optional<std::string>& cursor, const std::optional<std::string>& docType,
                         std::int64_t limit, std::stop_token stop = {}) = 0;
    virtual DocDetail get(const std::string& id, std::stop_token stop = {}) = 0;
    virtual DocDetail create(const std::string& title, const std::string& content, std::stop_token stop = {}) = 0;
    /// Changes what is given and keeps the rest.
    virtual DocDetail update(const std::string& id, const std::optional<std::string>& title,
                             const std::optional<std::string>& content, std::stop_token stop = {}) = 0;
    virtual void archive(const std::string& id, std::stop_token stop = {}) = 0;
    virtual void trash(const std::string& id, std::stop_token stop = {}) = 0;
    virtual void untrash(const std::string& id, std::stop_token stop = {}) = 0;
    /// The document as a file, with the name the server gives it.
    virtual RawDownload download(const std::string& id, std::stop_token stop = {}) = 0;
    /// The first rows of every workspace the user belongs to.
    virtual std::vector<WorkspaceDocs> listAllWorkspaces(std::int64_t limit, std::stop_token stop = {}) = 0;
    virtual std::vector<DocHistoryEntry> history(const std::string& id, std::stop_token stop = {}) = 0;
    /// The changes from version `from` to version `to`.
    virtual DocDiff diff(const std::string& id, std::int64_t from, std::int64_t to, std::stop_token stop = {}) = 0;
    virtual DocShare share(const std::string& id, const std::string& scope, std::stop_token stop = {}) = 0;
    /// The document exported as a file.
    virtual RawDownload exportDoc(const std::string& id, std::stop_token stop = {}) = 0;
    virtual void moveToWorkspace(const std::string& id, const std::string& teamId, std::stop_token stop = {}) = 0;
    virtual DocCopy copyToWorkspace(const std::string& id, const std::string& teamId, std::stop_token stop = {}) = 0;
    virtual DocVersions versions(const std::string& id, std::stop_token stop = {}) = 0;
    virtual DocVersionSnapshot version(const std::string& id, std::int64_t number, std::stop_token stop = {}) = 0;
    virtual DocRestore restoreVersion(const std::string& id, std::int64_t number, std::stop_token stop = {}) = 0;
    virtual DocPage query(const DocListQuery& query, std::stop_token stop = {}) = 0;
    virtual DocDetail createInFolder(const std::string& title, const std::string& content,
                                     const std::optional<std::string>& folderId,
                                     const std::optional<std::string>& docType, std::stop_token stop = {}) = 0;
    /// Files the document in `folderId`, or in no folder when it is absent.
    virtual DocDetail moveToFolder(const std::string& id, const std::optional<std::string>& folderId,
                                   std::stop_token stop = {}) = 0;
    virtual DocImportant setImportant(const std::string& id, bool important, std::stop_token stop = {}) = 0;
    virtual DocHome home(bool includeAgent, std::stop_token stop = {}) = 0;
    virtual DocSearchPage search(const DocSearchQuery& query, std::stop_token stop = {}) = 0;
    virtual DocBlocks blocks(const std::string& id, std::stop_token stop = {}) = 0;
    virtual DocBlockEdited editBlock(const std::string& id, const std::string& blockId, const DocBlockEdit& edit,
                                     std::stop_token stop = {}) = 0;
};

} // namespace KeloAPIKit
