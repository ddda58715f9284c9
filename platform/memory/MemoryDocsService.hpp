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
#include "platform/documents/DocsService.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/foundation/RawDownload.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The documents service of the in-memory back end: the workspace documents of the shared
/// state, answered and refused as the server does, each change announced to the event
/// streams. Holds nothing of its own; any thread. Every call first checks that a token pair is
/// stored (KeloError::unauthorized, nothing changed) and throws KeloError::rejected for a
/// refusal.
class MemoryDocsService : public DocsService {
public:
    MemoryDocsService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// A page of at most `limit` (1…50) rows from the offset the cursor gives (0 for none, for
    /// one that is not a number and for a negative one).
    DocPage list(const std::optional<std::string>& cursor, const std::optional<std::string>& docType,
                 std::int64_t limit, std::stop_token stop = {});
    /// By id or slug; stamps the document as opened.
    DocDetail get(const std::string& id, std::stop_token stop = {});
    DocDetail create(const std::string& title, const std::string& content, std::stop_token stop = {});
    /// By exact id. A changed content writes the next version.
    DocDetail update(const std::string& id, const std::optional<std::string>& title,
                     const std::optional<std::string>& content, std::stop_token stop = {});
    /// Nothing to archive or restore in memory: both only pass the gate.
    void archive(const std::string& id, std::stop_token stop = {});
    /// Removes the document for good (an unknown id is no error); its history stays.
    void trash(const std::string& id, std::stop_token stop = {});
    void untrash(const std::string& id, std::stop_token stop = {});
    /// The content under "<slug or id>.kelo", exactly as named: a caller writing it to disk
    /// takes a safe base name of it.
    RawDownload download(const std::string& id, std::stop_token stop = {});
    std::vector<DocHistoryEntry> history(const std::string& id, std::stop_token stop = {});
    /// Lines of `from` missing from `to` ("del"), then every line of `to` ("eq" when `from`
    /// holds it, "add" otherwise): a membership comparison, not a sequence diff.
    DocDiff diff(const std::string& id, std::int64_t fromVersion, std::int64_t toVersion, std::stop_token stop = {});
    DocShare share(const std::string& id, const std::string& scope, std::stop_token stop = {});
    /// The content under "<slug or id>.pdf"; nothing is rendered.
    RawDownload exportDoc(const std::string& id, std::stop_token stop = {});
    DocCopy copyToWorkspace(const std::string& id, const std::string& teamId, std::stop_token stop = {});
    DocVersions versions(const std::string& id, std::stop_token stop = {});
    DocVersionSnapshot version(const std::string& id, std::int64_t versionNo, std::stop_token stop = {});
    DocRestore restoreVersion(const std::string& id, std::int64_t versionNo, std::stop_token stop = {});
    DocPage query(const DocListQuery& query, std::stop_token stop = {});
    /// A new document first in the store, in the folder given or the one new documents go to.
    DocDetail createInFolder(const std::string& title, const std::string& content,
                             const std::optional<std::string>& folderId, const std::optional<std::string>& docType,
                             std::stop_token stop = {});
    /// An absent or empty folder takes the document out of its folder.
    DocDetail moveToFolder(const std::string& id, const std::optional<std::string>& folderId,
                           std::stop_token stop = {});
    DocImportant setImportant(const std::string& id, bool important, std::stop_token stop = {});
    DocHome home(bool includeAgent, std::stop_token stop = {});
    DocSearchPage search(const DocSearchQuery& query, std::stop_token stop = {});
    /// One entry per workspace: the first `limit` (1…50) stored documents, sites included, in
    /// the active one, nothing in the others.
    std::vector<WorkspaceDocs> listAllWorkspaces(std::int64_t limit, std::stop_token stop = {});
    /// Takes the document (exact id) out of its folder; nothing records the team (400
    /// "team_id_required" for an empty one, 404 "not_found" for a workspace not seeded).
    void moveToWorkspace(const std::string& id, const std::string& teamId, std::stop_token stop = {});
    /// The page routes and blocks of the content, with the current version.
    DocBlocks blocks(const std::string& id, std::stop_token stop = {});
    /// Applies one edit to one block (400 "invalid_block_edit" for an edit missing what its
    /// operation needs, 404 "block_not_found"), writes the next version when the content
    /// changed, and announces "doc.updated" with the agent as actor.
    DocBlockEdited editBlock(const std::string& docId, const std::string& blockId, const DocBlockEdit& edit,
                             std::stop_token stop = {});

    /// The current version number: the largest in the history, else 1 for a stored document,
    /// else 0.
    static std::int64_t currentDocVersion(const MemorySeed& seed, std::string_view id);
    /// Rewrites the document (exact id) in place, stamped now; a changed content records the
    /// old and new text as the two newest versions. Nothing for an unknown id.
    static std::optional<DocDetail> updateDoc(MemoryState::Turn& turn, std::string_view id,
                                              const std::optional<std::string>& title,
                                              const std::optional<std::string>& content);

private:
    // The get steps: look up by id or slug (404) and stamp the open time, in one turn.
    DocDetail opened(const std::string& key);

    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
