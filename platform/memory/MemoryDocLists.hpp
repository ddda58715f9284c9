#pragma once

#include "platform/documents/DocDetail.hpp"
#include "platform/documents/DocListQuery.hpp"
#include "platform/documents/DocSearchHit.hpp"
#include "platform/documents/DocSearchQuery.hpp"
#include "platform/documents/DocSummary.hpp"
#include "platform/memory/MemoryState.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The document listings of the in-memory workspace: listing rows, the filtered and sorted
/// selection of a query, the home's starred and recent lists and the document search. Pure
/// reads of one turn; nothing changes and nothing is announced.
struct MemoryDocLists {
    /// A listing row: the folder's current name (the document's own when its folder is
    /// unknown), empty status, the document type or "", the open stamp when opened.
    static DocSummary row(const MemorySeed& seed, const MemoryState::Runtime& runtime, const DocDetail& doc);
    /// The documents a query selects, sorted (paging is the caller's).
    static std::vector<DocDetail> queryDocs(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                                            const DocListQuery& query);
    /// The important documents, newest first; agent material left out unless `includeAgent`.
    static std::vector<DocSummary> starredDocs(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                                               bool includeAgent);
    /// The `count` newest documents; agent material left out unless `includeAgent`.
    static std::vector<DocSummary> recentDocs(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                                              std::size_t count, bool includeAgent);
    /// The documents whose title or content holds the query text (trimmed, case-insensitive),
    /// title matches first, then newest first; at most the limit clamped to 1…50.
    static std::vector<DocSearchHit> searchDocs(const MemorySeed& seed, const DocSearchQuery& query,
                                                std::chrono::system_clock::time_point now);
    /// The earliest "updated_at" a modified window keeps, as an internet date-time.
    static std::string modifiedCutoff(DocModifiedWindow window, std::chrono::system_clock::time_point now);
    /// Whether the home lists leave the document out as agent material.
    static bool isAgentMaterial(const MemorySeed& seed, const DocDetail& doc);
};

} // namespace KeloAPIKit
