/*
 * Answers the document calls from the shared in-memory state, checking the credentials before a
 * call touches it. Reads that go through `opened` also stamp the document as opened, so reading
 * affects listings sorted by that stamp. A document's past lies in two maps of the seed:
 * `docHistory` has the numbered entries and `docVersions` the text for each number. Plain updates,
 * block edits and restores all write through `updateDoc`, which keeps the two in step. Some calls
 * enter the state twice, first to open the document and then to work on it, and carry its id from
 * one step to the next.
 */
#include "platform/memory/MemoryDocsService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/BlockEdits.hpp"
#include "platform/memory/MemoryDocLists.hpp"
#include "platform/memory/MemoryFolderTree.hpp"
#include "platform/memory/MemoryPaging.hpp"
#include "platform/memory/MemoryPlacement.hpp"
#include "platform/memory/SiteDocText.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>
#include <set>

namespace KeloAPIKit {

namespace {

// Without a stored history the document counts as version 1, with its present title and stamp. A
// history that is stored but empty comes back empty, so callers still have to handle that case.
std::vector<DocHistoryEntry> historyOf(const MemorySeed& seed, const DocDetail& doc) {
    if (const auto found = seed.docHistory.find(doc.id); found != seed.docHistory.end()) return found->second;
    return {DocHistoryEntry{1, doc.title, doc.updatedAt}};
}

// None when the document has no stored texts or the number is unknown. Callers pick their own
// fallback: `versions` counts an empty text, `version` refuses, and `diff` takes the present
// content.
std::optional<std::string> snapshot(const MemorySeed& seed, const std::string& id, std::int64_t versionNo) {
    const auto doc = seed.docVersions.find(id);
    if (doc == seed.docVersions.end()) return std::nullopt;
    const auto text = doc->second.find(versionNo);
    if (text == doc->second.end()) return std::nullopt;
    return text->second;
}

// The piece after the last line break is kept even when empty, so the result has at least one
// line: "a\nb\n" gives "a", "b" and "", and an empty text gives one empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The content goes in as stored, and the extension affects just the name. That name is the slug,
// or the id without one: slug "plan" with ".kelo" gives "plan.kelo".
RawDownload fileOf(const DocDetail& doc, std::string_view extension) {
    return RawDownload{doc.content, doc.slug.value_or(doc.id) + std::string(extension)};
}

} // namespace

MemoryDocsService::MemoryDocsService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

// Takes the highest number rather than the first entry, so the order of the history does not
// matter: 3, 1, 2 gives 3. Without history a known document is at version 1 and an unknown one at
// 0.
std::int64_t MemoryDocsService::currentDocVersion(const MemorySeed& seed, std::string_view id) {
    if (const auto found = seed.docHistory.find(std::string(id)); found != seed.docHistory.end() && !found->second.empty()) {
        return std::ranges::max(found->second, {}, &DocHistoryEntry::versionNo).versionNo;
    }
    return MemoryPlacement::findById(seed, id) ? 1 : 0;
}

// Sets what is given and the update stamp, and adds a version only when the content really
// differs; a new title alone adds none. For a document without history, changing "A" to "B" stores
// "A" as version 1 and "B" as version 2. An unknown id gives none and changes nothing. Sends no
// event: that is left to the caller.
std::optional<DocDetail> MemoryDocsService::updateDoc(MemoryState::Turn& turn, std::string_view id,
                                                      const std::optional<std::string>& title,
                                                      const std::optional<std::string>& content) {
    const auto index = MemoryPlacement::findById(turn.seed, id);
    if (!index) return std::nullopt;
    DocDetail& doc = turn.seed.docs[*index];
    // A full copy, since `doc` refers to the stored document and the lines below overwrite it.
    const DocDetail old = doc;
    const std::string now = MemoryPlacement::isoNow(turn);
    if (title) doc.title = *title;
    if (content) doc.content = *content;
    doc.updatedAt = now;
    if (content && *content != old.content) {
        // The entry made up for version 1 takes the old title and stamp, because it stands for the
        // document before this change.
        std::vector<DocHistoryEntry> history = turn.seed.docHistory.contains(old.id)
                                                   ? turn.seed.docHistory[old.id]
                                                   : std::vector{DocHistoryEntry{1, old.title, old.updatedAt}};
        const std::int64_t latest =
            history.empty() ? 1 : std::ranges::max(history, {}, &DocHistoryEntry::versionNo).versionNo;
        auto& versions = turn.seed.docVersions[old.id];
        // The old text is stored as well, because the first change of a document may find no text
        // under its present number; later changes write the same number again.
        versions.insert_or_assign(latest, old.content);
        versions.insert_or_assign(latest + 1, *content);
        // Newest entry first. The title is the one after this change, so a title given along with
        // new content belongs to the new version.
        history.insert(history.begin(), DocHistoryEntry{latest + 1, doc.title, now});
        turn.seed.docHistory.insert_or_assign(old.id, std::move(history));
    }
    return doc;
}

// Finds the document by id or slug and stamps it as opened in the same turn. Since the key may be
// a slug, callers must go on with the id of the returned document: `updateDoc` and the version
// maps know ids only. The result is a copy and does not follow later changes.
DocDetail MemoryDocsService::opened(const std::string& key) {
    return state_->withTurn([&](MemoryState::Turn& turn) {
        const auto index = MemoryPlacement::findByIdOrSlug(turn.seed, key);
        if (!index) throw KeloError::rejected(404, "not_found");
        DocDetail doc = turn.seed.docs[*index];
        MemoryPlacement::markDocOpened(turn, doc.id);
        return doc;
    });
}

DocPage MemoryDocsService::list(const std::optional<std::string>& cursor, const std::optional<std::string>& docType,
                                std::int64_t limit, std::stop_token stop) {
    DocListQuery listQuery;
    listQuery.cursor = cursor;
    listQuery.docType = docType;
    listQuery.limit = limit;
    return query(listQuery, stop);
}

DocPage MemoryDocsService::query(const DocListQuery& listQuery, std::stop_token) {
    gate_.check();
    return state_->withTurn([&](const MemoryState::Turn& turn) {
        // The whole selection is built and sorted before the page is cut, so the total counts
        // every match; rows are made for the page alone.
        const std::vector<DocDetail> selected = MemoryDocLists::queryDocs(turn.seed, turn.runtime, listQuery);
        const MemoryPaging paging = MemoryPaging::of(listQuery.cursor, listQuery.limit, selected.size());
        DocPage page;
        for (std::size_t at = paging.start; at < paging.end; ++at) {
            page.docs.push_back(MemoryDocLists::row(turn.seed, turn.runtime, selected[at]));
        }
        page.total = static_cast<std::int64_t>(paging.total);
        page.hasMore = paging.hasMore();
        page.nextCursor = paging.nextCursor();
        return page;
    });
}

DocDetail MemoryDocsService::get(const std::string& id, std::stop_token) {
    gate_.check();
    return opened(id);
}

DocDetail MemoryDocsService::create(const std::string& title, const std::string& content, std::stop_token stop) {
    return createInFolder(title, content, std::nullopt, std::nullopt, stop);
}

DocDetail MemoryDocsService::createInFolder(const std::string& title, const std::string& content,
                                            const std::optional<std::string>& folderId,
                                            const std::optional<std::string>& docType, std::stop_token) {
    gate_.check();
    // Refused before the turn starts, so no id is used up. The trimming serves this test only: the
    // title is stored as it was given.
    if (Support::UnicodeSpace::trimmedHorizontal(title).empty()) throw KeloError::rejected(400, "title_required");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        const std::string folder = MemoryPlacement::resolveNewDocFolder(turn, folderId);
        DocDetail doc;
        if (docType && !docType->empty()) {
            doc.docType = *docType;
        } else {
            // Without a given type, the content decides: it must start with "---" and hold "type:
            // spreadsheet" somewhere. The same words without the leading dashes give a plain
            // "doc", and any other type has to be named by the caller.
            const bool sheet = content.starts_with("---") && content.find("type: spreadsheet") != std::string::npos;
            doc.docType = sheet ? "spreadsheet" : "doc";
        }
        doc.id = turn.nextId("doc");
        doc.title = title;
        doc.content = content;
        doc.updatedAt = MemoryPlacement::isoNow(turn);
        doc.slug = MemoryPlacement::slugOf(title);
        doc.scope = "workspace";
        doc.folderId = folder;
        doc.isImportant = false;
        doc.createdByKind = "user";
        // Put in front so that the stable sorts list it before documents with the same stamp, and
        // so that `listAllWorkspaces`, which takes the first documents unsorted, shows it.
        turn.seed.docs.insert(turn.seed.docs.begin(), doc);
        MemoryPlacement::touchFolder(turn, doc.folderId);
        turn.emitEvent("doc.created", "doc", doc.id, MemoryPlacement::userId(turn.seed),
                       MemoryPlacement::docChangeHint(turn, doc, {{"actor_kind", JSONValue("user")}}));
        return doc;
    });
}

// Takes the id only, so a slug that `get` accepts is refused here as not found. Beyond
// `updateDoc`, this marks the document as edited by the user, which block edits do not, stamps it
// as opened and sends the event.
DocDetail MemoryDocsService::update(const std::string& id, const std::optional<std::string>& title,
                                    const std::optional<std::string>& content, std::stop_token) {
    gate_.check();
    return state_->withTurn([&](MemoryState::Turn& turn) {
        const auto updated = updateDoc(turn, id, title, content);
        if (!updated) throw KeloError::rejected(404, "not_found");
        MemoryPlacement::markDocUserEdited(turn, updated->id);
        // The answer is the document as a fresh read finds it, as the get steps do.
        const auto index = MemoryPlacement::findByIdOrSlug(turn.seed, updated->id);
        if (!index) throw KeloError::rejected(404, "not_found");
        DocDetail doc = turn.seed.docs[*index];
        MemoryPlacement::markDocOpened(turn, doc.id);
        turn.emitEvent("doc.updated", "doc", doc.id, MemoryPlacement::userId(turn.seed),
                       MemoryPlacement::docChangeHint(turn, doc));
        return doc;
    });
}

void MemoryDocsService::archive(const std::string&, std::stop_token) { gate_.check(); }

void MemoryDocsService::untrash(const std::string&, std::stop_token) { gate_.check(); }

void MemoryDocsService::trash(const std::string& id, std::stop_token) {
    gate_.check();
    // An unknown id is no error, as nothing is erased then. Only the entry in `docs` goes; the
    // history and the version texts are kept under their id.
    state_->withSeed([&](MemorySeed& seed) { std::erase_if(seed.docs, [&](const DocDetail& doc) { return doc.id == id; }); });
}

RawDownload MemoryDocsService::download(const std::string& id, std::stop_token) {
    gate_.check();
    return fileOf(opened(id), ".kelo");
}

RawDownload MemoryDocsService::exportDoc(const std::string& id, std::stop_token) {
    gate_.check();
    return fileOf(opened(id), ".pdf");
}

DocShare MemoryDocsService::share(const std::string& id, const std::string& scope, std::stop_token) {
    gate_.check();
    // The scope is checked before the document is looked up, so a bad scope on an unknown document
    // answers 400, not 404. Sharing adds no version and leaves the update stamp alone.
    if (!DocShare::isValidScope(scope)) throw KeloError::rejected(400, "invalid_scope");
    return state_->withSeed([&](MemorySeed& seed) {
        const auto index = MemoryPlacement::findById(seed, id);
        if (!index) throw KeloError::rejected(404, "not_found");
        DocDetail& doc = seed.docs[*index];
        doc.scope = scope;
        return DocShare{doc.slug, doc.title, doc.scope};
    });
}

DocDetail MemoryDocsService::moveToFolder(const std::string& id, const std::optional<std::string>& folderId,
                                          std::stop_token) {
    gate_.check();
    // An empty folder id means the same as none, so both reach the move in one form.
    const std::optional<std::string> target = folderId && !folderId->empty() ? folderId : std::nullopt;
    return state_->withTurn(
        [&](MemoryState::Turn& turn) { return MemoryPlacement::moveDocToFolder(turn, id, target); });
}

DocImportant MemoryDocsService::setImportant(const std::string& id, bool important, std::stop_token) {
    gate_.check();
    const DocDetail stored = state_->withTurn(
        [&](MemoryState::Turn& turn) { return MemoryPlacement::setDocImportant(turn, id, important); });
    return DocImportant{true, stored.id, stored.isImportant};
}

// The three parts are read in one turn, so they show the same state. A starred document can appear
// among the 30 recent ones as well, since neither list looks at the other.
DocHome MemoryDocsService::home(bool includeAgent, std::stop_token) {
    gate_.check();
    return state_->withTurn([&](const MemoryState::Turn& turn) {
        return DocHome{MemoryDocLists::starredDocs(turn.seed, turn.runtime, includeAgent),
                       MemoryFolderTree::suggestedFolders(turn, includeAgent),
                       MemoryDocLists::recentDocs(turn.seed, turn.runtime, 30, includeAgent)};
    });
}

DocSearchPage MemoryDocsService::search(const DocSearchQuery& searchQuery, std::stop_token) {
    gate_.check();
    // A view into the query's own text, so the query must outlive its use. The answer repeats the
    // text trimmed but in its original letter case; `searchDocs` trims and lower-cases for itself.
    const std::string_view text = Support::UnicodeSpace::trimmed(searchQuery.q);
    if (text.empty()) throw KeloError::rejected(400, "q_required");
    return state_->withTurn([&](const MemoryState::Turn& turn) {
        return DocSearchPage{std::string(text), MemoryDocLists::searchDocs(turn.seed, searchQuery, turn.now())};
    });
}

std::vector<DocHistoryEntry> MemoryDocsService::history(const std::string& id, std::stop_token) {
    gate_.check();
    const DocDetail doc = opened(id);
    return state_->withSeed([&](const MemorySeed& seed) { return historyOf(seed, doc); });
}

// Lists the versions from the highest number down, whatever the stored order: 1, 3, 2 comes out as
// 3, 2, 1, with 3 marked as current.
DocVersions MemoryDocsService::versions(const std::string& id, std::stop_token) {
    gate_.check();
    const DocDetail doc = opened(id);
    return state_->withSeed([&](const MemorySeed& seed) {
        std::vector<DocHistoryEntry> entries = historyOf(seed, doc);
        const std::int64_t current =
            entries.empty() ? 1 : std::ranges::max(entries, {}, &DocHistoryEntry::versionNo).versionNo;
        std::ranges::stable_sort(entries, std::greater<>(), &DocHistoryEntry::versionNo);
        DocVersions answer{doc.id, current, {}};
        for (const DocHistoryEntry& entry : entries) {
            // The current text comes from the document itself, because one that was never changed
            // need not have a stored text. An older version without one counts as empty, with a
            // size of 0.
            const std::string text =
                entry.versionNo == current ? doc.content : snapshot(seed, doc.id, entry.versionNo).value_or("");
            // The size counts characters as a reader sees them, not bytes.
            answer.versions.push_back(DocVersionEntry{entry.versionNo, entry.title, entry.createdAt,
                                                      static_cast<std::int64_t>(Support::Text::graphemeCount(text)),
                                                      entry.versionNo == current});
        }
        return answer;
    });
}

// The current number is answered from the document and older ones from the stored texts. So
// version 1 of a document without history works, while a number with no text is refused as
// "version_not_found".
DocVersionSnapshot MemoryDocsService::version(const std::string& id, std::int64_t versionNo, std::stop_token) {
    gate_.check();
    const DocDetail doc = opened(id);
    return state_->withSeed([&](const MemorySeed& seed) {
        std::optional<std::string> text;
        if (versionNo == currentDocVersion(seed, doc.id)) {
            if (const auto index = MemoryPlacement::findById(seed, doc.id)) text = seed.docs[*index].content;
        } else {
            text = snapshot(seed, doc.id, versionNo);
        }
        if (!text) throw KeloError::rejected(404, "version_not_found");
        // The present title stands in when the history has no entry for the number, or has one
        // without a title.
        std::optional<std::string> title = doc.title;
        if (const auto history = seed.docHistory.find(doc.id); history != seed.docHistory.end()) {
            const auto entry = std::ranges::find(history->second, versionNo, &DocHistoryEntry::versionNo);
            if (entry != history->second.end() && entry->title) title = entry->title;
        }
        return DocVersionSnapshot{doc.id, versionNo, title, *text};
    });
}

// Writes the old text back as a new version and removes nothing: with versions 1 to 3, restoring 1
// makes version 4 with the text of 1. The title stays as it is now. If the text equals the present
// content, no version is added and the answer carries the unchanged current number.
DocRestore MemoryDocsService::restoreVersion(const std::string& id, std::int64_t versionNo, std::stop_token stop) {
    gate_.check();
    // Read before the turn below begins, because `version` enters the state by itself and would
    // otherwise nest inside that turn.
    const DocVersionSnapshot restored = version(id, versionNo, stop);
    return state_->withTurn([&](MemoryState::Turn& turn) {
        const auto doc = updateDoc(turn, restored.docId, std::nullopt, restored.content);
        if (!doc) throw KeloError::rejected(404, "not_found");
        return DocRestore{doc->id, doc->slug, doc->title, versionNo, currentDocVersion(turn.seed, doc->id)};
    });
}

// Compares by whether a line occurs at all, not by position: first the lines missing from the
// newer text, then that text in full. From a, b, c to a, x, c gives del b, eq a, add x, eq c. A
// line that merely moved is therefore "eq", and a change in how often a line is repeated does not
// show as added or deleted.
DocDiff MemoryDocsService::diff(const std::string& id, std::int64_t fromVersion, std::int64_t toVersion,
                                std::stop_token) {
    gate_.check();
    const DocDetail doc = opened(id);
    return state_->withSeed([&](const MemorySeed& seed) {
        std::int64_t current = 1;
        if (const auto history = seed.docHistory.find(doc.id); history != seed.docHistory.end() && !history->second.empty()) {
            current = std::ranges::max(history->second, {}, &DocHistoryEntry::versionNo).versionNo;
        }
        // A number at or above the current one gives the present content, and so does an older one
        // without a stored text. Unlike `version`, this refuses no number.
        const auto textOf = [&](std::int64_t versionNo) {
            if (versionNo < current) {
                if (auto text = snapshot(seed, doc.id, versionNo)) return *text;
            }
            return doc.content;
        };
        const std::vector<std::string> from = linesOf(textOf(fromVersion));
        const std::vector<std::string> to = linesOf(textOf(toVersion));
        const std::set<std::string, std::less<>> fromSet(from.begin(), from.end());
        const std::set<std::string, std::less<>> toSet(to.begin(), to.end());
        DocDiff answer;
        for (const std::string& line : from) {
            if (!toSet.contains(line)) answer.lines.push_back(DocDiffLine{"del", line});
        }
        for (const std::string& line : to) answer.lines.push_back(DocDiffLine{fromSet.contains(line) ? "eq" : "add", line});
        return answer;
    });
}

DocCopy MemoryDocsService::copyToWorkspace(const std::string& id, const std::string& teamId, std::stop_token) {
    gate_.check();
    if (teamId.empty()) throw KeloError::rejected(400, "team_id_required");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        const auto index = MemoryPlacement::findById(turn.seed, id);
        if (!index) throw KeloError::rejected(404, "not_found");
        // Title and content are all that is taken from the source. The new id has no history, so
        // the copy starts at version 1 whatever the source has behind it.
        DocDetail copy;
        copy.id = turn.nextId("doc");
        copy.title = turn.seed.docs[*index].title;
        copy.content = turn.seed.docs[*index].content;
        copy.updatedAt = MemoryPlacement::isoNow(turn);
        copy.slug = MemoryPlacement::slugOf(copy.title);
        copy.scope = "workspace";
        // Inserting at the front shifts the documents, so `index` no longer points at the source
        // from here on; what is needed from it has been read above.
        turn.seed.docs.insert(turn.seed.docs.begin(), copy);
        return DocCopy{copy.id, copy.slug};
    });
}

std::vector<WorkspaceDocs> MemoryDocsService::listAllWorkspaces(std::int64_t limit, std::stop_token) {
    gate_.check();
    return state_->withTurn([&](const MemoryState::Turn& turn) {
        // The limit is clamped first and then held to the documents there are, so the loop below
        // stays in range: with 12 documents, a limit of 200 becomes 50 and then 12, and 0 becomes
        // 1.
        const auto count = std::min(turn.seed.docs.size(), static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, 50)));
        std::vector<WorkspaceDocs> listed;
        for (const Workspace& workspace : turn.seed.workspaces) {
            WorkspaceDocs rows{workspace.id, workspace.name, {}, 0, 0};
            // The seed's documents are listed under the active workspace; the others still appear,
            // with no rows and zero counts. `total` counts all documents, `count` just the rows
            // given.
            if (workspace.id == turn.activeWorkspaceId()) {
                for (std::size_t at = 0; at < count; ++at) {
                    rows.docs.push_back(MemoryDocLists::row(turn.seed, turn.runtime, turn.seed.docs[at]));
                }
                rows.total = static_cast<std::int64_t>(turn.seed.docs.size());
                rows.count = static_cast<std::int64_t>(count);
            }
            listed.push_back(std::move(rows));
        }
        return listed;
    });
}

void MemoryDocsService::moveToWorkspace(const std::string& id, const std::string& teamId, std::stop_token) {
    gate_.check();
    if (teamId.empty()) throw KeloError::rejected(400, "team_id_required");
    // Both look-ups come before the first change, so a refused call leaves the document as it was.
    state_->withSeed([&](MemorySeed& seed) {
        if (std::ranges::find(seed.workspaces, teamId, &Workspace::id) == seed.workspaces.end()) {
            throw KeloError::rejected(404, "not_found");
        }
        const auto index = MemoryPlacement::findById(seed, id);
        if (!index) throw KeloError::rejected(404, "not_found");
        // Id and name are cleared together, so that the document does not keep the name of a
        // folder it is no longer in.
        seed.docs[*index].folderId.reset();
        seed.docs[*index].folderName.reset();
    });
}

DocBlocks MemoryDocsService::blocks(const std::string& id, std::stop_token) {
    gate_.check();
    const DocDetail doc = opened(id);
    // The scan works on the copy from `opened`, so it needs no access to the state.
    SiteDocScan scan = SiteDocText::pageRoutes(doc.content);
    const std::int64_t version = state_->withSeed([&](const MemorySeed& seed) { return currentDocVersion(seed, doc.id); });
    return DocBlocks{doc.id, version, std::move(scan.routes), std::move(scan.blocks)};
}

// Applies the edit to a copy of the content and stores the whole result through `updateDoc`, so a
// block edit gets a version like any other change. If the edit leaves the text as it was, no
// version is added but the event is still sent.
DocBlockEdited MemoryDocsService::editBlock(const std::string& docId, const std::string& blockId,
                                            const DocBlockEdit& edit, std::stop_token) {
    gate_.check();
    if (edit.missingField()) throw KeloError::rejected(400, "invalid_block_edit");
    const DocDetail doc = opened(docId);
    const std::string content = applyBlockEdit(doc.content, blockId, edit);
    return state_->withTurn([&](MemoryState::Turn& turn) {
        const auto updated = updateDoc(turn, doc.id, std::nullopt, content);
        if (!updated) throw KeloError::rejected(404, "not_found");
        // Must be read after the update, so that the event and the answer carry the number this
        // edit produced.
        const std::int64_t version = currentDocVersion(turn.seed, updated->id);
        const std::string op(rawValue(edit.op));
        // Block edits are the agent's work.
        turn.emitEvent("doc.updated", "doc", updated->id, "keloy",
                       MemoryPlacement::docChangeHint(turn, *updated,
                                                      {{"block_id", JSONValue(blockId)},
                                                       {"op", JSONValue(op)},
                                                       {"version", JSONValue(version)}}));
        // The blocks are scanned again from the stored result, so the caller gets them as they are
        // after the edit.
        return DocBlockEdited{updated->id, blockId, op, version, updated->title,
                              SiteDocText::pageRoutes(updated->content).blocks};
    });
}

} // namespace KeloAPIKit
