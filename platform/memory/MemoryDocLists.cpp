#include "platform/memory/MemoryDocLists.hpp"

#include "platform/documents/DocKind.hpp"
#include "platform/memory/MemoryFolderTree.hpp"
#include "platform/memory/MemoryPlacement.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>

namespace KeloAPIKit {

namespace {

std::string openedStamp(const MemoryState::Runtime& runtime, const std::string& id) {
    const auto found = runtime.docOpened.find(id);
    return found == runtime.docOpened.end() ? std::string() : found->second;
}

void newestFirst(std::vector<DocDetail>& docs) {
    std::ranges::stable_sort(docs, [](const DocDetail& left, const DocDetail& right) {
        return left.updatedAt.value_or("") > right.updatedAt.value_or("");
    });
}

std::vector<DocSummary> rows(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                             const std::vector<DocDetail>& docs) {
    std::vector<DocSummary> listed;
    listed.reserve(docs.size());
    for (const DocDetail& doc : docs) listed.push_back(MemoryDocLists::row(seed, runtime, doc));
    return listed;
}

// Whether `text`, lower-cased, holds `needle` (lower-cased already). ASCII text, the usual
// case, is folded byte by byte into `scratch`; any other text takes the full Unicode mapping,
// which may turn a non-ASCII letter into an ASCII one.
bool holdsLowered(std::string_view text, std::string_view needle, std::string& scratch) {
    if (!std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return Support::Text::lowercased(text).find(needle) != std::string::npos;
    }
    scratch.assign(text);
    for (char& c : scratch) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scratch.find(needle) != std::string::npos;
}

} // namespace

DocSummary MemoryDocLists::row(const MemorySeed& seed, const MemoryState::Runtime& runtime, const DocDetail& doc) {
    std::optional<std::string> folderName;
    if (doc.folderId) {
        if (const auto folder = MemoryPlacement::folder(seed, *doc.folderId)) folderName = folder->name;
    }
    std::optional<std::string> opened;
    if (const auto found = runtime.docOpened.find(doc.id); found != runtime.docOpened.end()) opened = found->second;
    return doc.summary(folderName, opened);
}

std::vector<DocDetail> MemoryDocLists::queryDocs(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                                                 const DocListQuery& query) {
    const bool typeGiven = query.docType && !query.docType->empty();
    std::vector<DocDetail> selected;
    for (const DocDetail& doc : seed.docs) {
        const std::string docType = doc.docType.value_or("doc");
        if (query.folderID && !query.folderID->empty()) {
            if (*query.folderID == DocListQuery::unfiledFolderID ? doc.folderId.has_value()
                                                                  : doc.folderId != *query.folderID) {
                continue;
            }
        }
        if (typeGiven && docType != *query.docType) continue;
        // Sites stay out of document listings unless asked for by type or kind.
        if (!typeGiven && query.kind != DocKind::site && docType == "website") continue;
        if (query.kind && doc.kind() != *query.kind) continue;
        if (query.important && doc.isImportant != *query.important) continue;
        if (query.createdBy && !query.createdBy->empty() && doc.createdByKind.value_or("user") != *query.createdBy) {
            continue;
        }
        if (query.filed && doc.folderId.has_value() != *query.filed) continue;
        selected.push_back(doc);
    }
    switch (query.sort.value_or(DocListSort::updated)) {
    case DocListSort::updated:
        newestFirst(selected);
        break;
    case DocListSort::opened:
        std::ranges::stable_sort(selected, [&](const DocDetail& left, const DocDetail& right) {
            return openedStamp(runtime, left.id) > openedStamp(runtime, right.id);
        });
        break;
    case DocListSort::agentReads:
        break;
    }
    if (query.order == DocListOrder::oldest) std::ranges::reverse(selected);
    return selected;
}

bool MemoryDocLists::isAgentMaterial(const MemorySeed& seed, const DocDetail& doc) {
    if (doc.createdByKind == DocCreatedBy::agent) return true;
    return doc.folderId && MemoryFolderTree::isAgentFolder(*doc.folderId, seed.folders);
}

std::vector<DocSummary> MemoryDocLists::starredDocs(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                                                    bool includeAgent) {
    std::vector<DocDetail> starred;
    for (const DocDetail& doc : seed.docs) {
        if (doc.isImportant && (includeAgent || !isAgentMaterial(seed, doc))) starred.push_back(doc);
    }
    newestFirst(starred);
    return rows(seed, runtime, starred);
}

std::vector<DocSummary> MemoryDocLists::recentDocs(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                                                   std::size_t count, bool includeAgent) {
    std::vector<DocDetail> recent;
    for (const DocDetail& doc : seed.docs) {
        if (includeAgent || !isAgentMaterial(seed, doc)) recent.push_back(doc);
    }
    newestFirst(recent);
    if (recent.size() > count) recent.resize(count);
    return rows(seed, runtime, recent);
}

std::string MemoryDocLists::modifiedCutoff(DocModifiedWindow window, std::chrono::system_clock::time_point now) {
    const std::chrono::seconds span{window == DocModifiedWindow::week ? 604'800 : 2'592'000};
    return Support::internetDateTime(now - span);
}

std::vector<DocSearchHit> MemoryDocLists::searchDocs(const MemorySeed& seed, const DocSearchQuery& query,
                                                     std::chrono::system_clock::time_point now) {
    const std::string needle = Support::Text::lowercased(Support::UnicodeSpace::trimmed(query.q));
    const std::optional<std::string> cutoff =
        query.modified ? std::optional(modifiedCutoff(*query.modified, now)) : std::nullopt;
    const auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(query.limit, 1, 50));

    struct Match {
        const DocDetail* doc;
        bool inTitle;
    };
    std::vector<Match> matches;
    std::string scratch;
    for (const DocDetail& doc : seed.docs) {
        const bool inTitle = holdsLowered(doc.title, needle, scratch);
        if (!inTitle && !holdsLowered(doc.content, needle, scratch)) continue;
        if (query.kind && doc.kind() != *query.kind) continue;
        if (query.folderID && !query.folderID->empty() && doc.folderId != *query.folderID) continue;
        if (cutoff && (!doc.updatedAt || *doc.updatedAt < *cutoff)) continue;
        if (query.starred && !doc.isImportant) continue;
        matches.push_back({&doc, inTitle});
    }
    std::ranges::stable_sort(matches, [](const Match& left, const Match& right) {
        if (left.inTitle != right.inTitle) return left.inTitle;
        return left.doc->updatedAt.value_or("") > right.doc->updatedAt.value_or("");
    });
    if (matches.size() > limit) matches.resize(limit);

    std::vector<DocSearchHit> hits;
    hits.reserve(matches.size());
    for (const auto& [doc, inTitle] : matches) {
        DocSearchHit hit;
        hit.id = doc->id;
        hit.title = doc->title;
        hit.slug = doc->slug;
        hit.snippet = Support::Text::graphemePrefix(doc->content, 400);
        hit.score = inTitle ? 1.0 : 0.5;
        hit.wireKind = std::string(rawValue(doc->kind()));
        hit.folderId = doc->folderId;
        if (doc->folderId) {
            if (const auto folder = MemoryPlacement::folder(seed, *doc->folderId)) hit.folderName = folder->name;
        }
        hit.updatedAt = doc->updatedAt;
        hit.isImportant = doc->isImportant;
        hits.push_back(std::move(hit));
    }
    return hits;
}

} // namespace KeloAPIKit
