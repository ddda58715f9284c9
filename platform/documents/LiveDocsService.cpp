/*
 * Turns each document operation into an HTTP request on the client and hands back the decoded
 * answer. Listing, searching and creating share one route and differ by HTTP method and query
 * items, while operations on one document put its id into the path. Input checks run before the
 * client is called, so a refusal costs no request. Optional values are treated in three ways,
 * which must not be mixed up: left out when absent, left out when absent or empty, or sent as an
 * explicit null.
 */
#include "platform/documents/LiveDocsService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/LiveRoutes.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>

namespace KeloAPIKit {
namespace {

// Shared by list, query, search, listAllWorkspaces, create and createInFolder. For the GET calls,
// "q" marks a search and "scope" set to "all" asks for every workspace.
constexpr std::string_view docsRoute = "/api/docs";

// The suffix starts with its own slash: id "d1" with "/share" gives /api/docs/d1/share.
std::string docPath(const std::string& id, std::string_view suffix = {}) {
    return resourcePath("/api/docs/", id, suffix);
}

// Number 3 with "/restore" gives "/versions/3/restore". The number is not range-checked here.
std::string versionSuffix(std::int64_t number, std::string_view after = {}) {
    return "/versions/" + std::to_string(number) + std::string(after);
}

// Out-of-range limits are corrected, not refused: 0 is sent as 1 and 200 as 50.
QueryItem limitItem(std::int64_t limit) { return {"limit", std::to_string(std::clamp<std::int64_t>(limit, 1, 50))}; }

// Spelt out because std::to_string would turn a bool into "1" or "0".
std::string flag(bool value) { return value ? "true" : "false"; }

// An empty text counts as absent, so a blank cursor or folder id never reaches the query as an
// empty parameter.
void addText(std::vector<QueryItem>& items, std::string_view name, const std::optional<std::string>& text) {
    if (text && !text->empty()) items.emplace_back(std::string(name), *text);
}

} // namespace

std::vector<QueryItem> LiveDocsService::queryItems(const DocListQuery& query) {
    std::vector<QueryItem> items{limitItem(query.limit)};
    addText(items, "cursor", query.cursor);
    addText(items, "doc_type", query.docType);
    addText(items, "folder_id", query.folderID);
    // The server's defaults (by last update, newest first) are never spelt out.
    if (query.sort && *query.sort != DocListSort::updated) items.emplace_back("sort", rawValue(*query.sort));
    // An absent order compares unequal to oldest, so neither it nor the default order adds an
    // item.
    if (query.order == DocListOrder::oldest) items.emplace_back("order", rawValue(DocListOrder::oldest));
    // Presence is tested, not the value: an absent flag sends no filter, while a false one sends
    // "false" and filters on it. The same holds for filed and archived.
    if (query.important) items.emplace_back("important", flag(*query.important));
    addText(items, "created_by", query.createdBy);
    if (query.filed) items.emplace_back("filed", flag(*query.filed));
    if (query.kind) items.emplace_back("kind", rawValue(*query.kind));
    if (query.archived) items.emplace_back("archived", flag(*query.archived));
    return items;
}

std::vector<QueryItem> LiveDocsService::searchItems(const DocSearchQuery& query) {
    // The trimmed text is what gets sent, so "  plan " searches for "plan", and text of blanks
    // alone is refused just as empty text is.
    const std::string_view q = Support::UnicodeSpace::trimmed(query.q);
    if (q.empty()) throw KeloError::rejected(400, "q_required");
    std::vector<QueryItem> items{{"q", std::string(q)}};
    if (query.kind) items.emplace_back("kind", rawValue(*query.kind));
    addText(items, "folder_id", query.folderID);
    if (query.modified) items.emplace_back("modified", rawValue(*query.modified));
    if (query.starred) items.emplace_back("starred", "true");
    items.push_back(limitItem(query.limit));
    return items;
}

DocPage LiveDocsService::list(const std::optional<std::string>& cursor, const std::optional<std::string>& docType,
                              std::int64_t limit, std::stop_token stop) {
    // Takes only the limit, cursor and type. Sorting and the other filters go through query(),
    // which reads the same route.
    std::vector<QueryItem> items{limitItem(limit)};
    addText(items, "cursor", cursor);
    addText(items, "doc_type", docType);
    return client_->get<DocPage>(docsRoute, items, stop);
}

DocDetail LiveDocsService::get(const std::string& id, std::stop_token stop) {
    return client_->get<DocDetail>(docPath(id), {}, stop);
}

DocDetail LiveDocsService::create(const std::string& title, const std::string& content, std::stop_token stop) {
    const JSONValue body = JSONValue::object({{"title", title}, {"content", content}});
    return client_->send<DocDetail>("POST", docsRoute, {}, body, true, true, stop);
}

DocDetail LiveDocsService::update(const std::string& id, const std::optional<std::string>& title,
                                  const std::optional<std::string>& content, std::stop_token stop) {
    JSONValue::Object body;
    // Only the given fields go into the body, so the other one is not mentioned to the server. An
    // empty string counts as given and is sent, unlike in the query helpers.
    if (title) body.emplace("title", *title);
    if (content) body.emplace("content", *content);
    return client_->send<DocDetail>("PUT", docPath(id), {}, JSONValue(body), true, true, stop);
}

void LiveDocsService::archive(const std::string& id, std::stop_token stop) {
    // Archiving, trashing and untrashing differ only in the path suffix. They send no body and
    // return nothing, so a caller learns of a failure only from an exception.
    client_->sendNoContent("POST", docPath(id, "/archive"), {}, std::nullopt, true, stop);
}

void LiveDocsService::trash(const std::string& id, std::stop_token stop) {
    client_->sendNoContent("POST", docPath(id, "/trash"), {}, std::nullopt, true, stop);
}

void LiveDocsService::untrash(const std::string& id, std::stop_token stop) {
    client_->sendNoContent("POST", docPath(id, "/untrash"), {}, std::nullopt, true, stop);
}

RawDownload LiveDocsService::download(const std::string& id, std::stop_token stop) {
    return client_->download(docPath(id, "/download"), {}, stop);
}

std::vector<WorkspaceDocs> LiveDocsService::listAllWorkspaces(std::int64_t limit, std::stop_token stop) {
    return client_->get<AllWorkspacesDocsEnvelope>(docsRoute, {{"scope", "all"}, limitItem(limit)}, stop).workspaces;
}

std::vector<DocHistoryEntry> LiveDocsService::history(const std::string& id, std::stop_token stop) {
    // Unwraps the list from its envelope. This is a different route from versions(), which returns
    // its whole answer.
    return client_->get<DocHistoryEnvelope>(docPath(id, "/history"), {}, stop).versions;
}

DocDiff LiveDocsService::diff(const std::string& id, std::int64_t from, std::int64_t to, std::stop_token stop) {
    // Both numbers are sent in the order given; they are neither swapped nor compared here.
    return client_->get<DocDiff>(docPath(id, "/diff"), {{"from", std::to_string(from)}, {"to", std::to_string(to)}},
                                 stop);
}

DocShare LiveDocsService::share(const std::string& id, const std::string& scope, std::stop_token stop) {
    // Checked here so that an unknown scope fails with the same kind of error as a server refusal,
    // without a request.
    if (!DocShare::isValidScope(scope)) throw KeloError::rejected(400, "invalid_scope");
    return client_->send<DocShare>("POST", docPath(id, "/share"), {}, JSONValue::object({{"scope", scope}}), true, true,
                                   stop);
}

RawDownload LiveDocsService::exportDoc(const std::string& id, std::stop_token stop) {
    return client_->download(docPath(id, "/export"), {}, stop);
}

void LiveDocsService::moveToWorkspace(const std::string& id, const std::string& teamId, std::stop_token stop) {
    // Changes the workspace through its own route with a team id. Moving between folders is an
    // update of the document instead, see moveToFolder().
    client_->sendNoContent("POST", docPath(id, "/move"), {}, JSONValue::object({{"team_id", teamId}}), true, stop);
}

DocCopy LiveDocsService::copyToWorkspace(const std::string& id, const std::string& teamId, std::stop_token stop) {
    return client_->send<DocCopy>("POST", docPath(id, "/copy"), {}, JSONValue::object({{"team_id", teamId}}), true,
                                  true, stop);
}

DocVersions LiveDocsService::versions(const std::string& id, std::stop_token stop) {
    return client_->get<DocVersions>(docPath(id, "/versions"), {}, stop);
}

DocVersionSnapshot LiveDocsService::version(const std::string& id, std::int64_t number, std::stop_token stop) {
    return client_->get<DocVersionSnapshot>(docPath(id, versionSuffix(number)), {}, stop);
}

DocRestore LiveDocsService::restoreVersion(const std::string& id, std::int64_t number, std::stop_token stop) {
    // Sends an empty JSON object as the body, unlike archive(), which sends no body at all. The
    // temporary suffix string lives until the whole call has finished, so passing it on as a view
    // is sound.
    return client_->send<DocRestore>("POST", docPath(id, versionSuffix(number, "/restore")), {},
                                     JSONValue(JSONValue::Object{}), true, true, stop);
}

DocPage LiveDocsService::query(const DocListQuery& query, std::stop_token stop) {
    // The items come from a static function without a client, so the exact query can be examined
    // without sending it.
    return client_->get<DocPage>(docsRoute, queryItems(query), stop);
}

DocDetail LiveDocsService::createInFolder(const std::string& title, const std::string& content,
                                          const std::optional<std::string>& folderId,
                                          const std::optional<std::string>& docType, std::stop_token stop) {
    JSONValue::Object body{{"title", title}, {"content", content}};
    // An absent or empty folder or type is left out of the body; title and content are always
    // sent, even when empty.
    if (folderId && !folderId->empty()) body.emplace("folder_id", *folderId);
    if (docType && !docType->empty()) body.emplace("doc_type", *docType);
    return client_->send<DocDetail>("POST", docsRoute, {}, JSONValue(body), true, true, stop);
}

DocDetail LiveDocsService::moveToFolder(const std::string& id, const std::optional<std::string>& folderId,
                                        std::stop_token stop) {
    // No folder has to be written as null. Leaving the key out, as update() does for absent
    // fields, would give the server nothing to change. Folder "f1" sends {"folder_id": "f1"}.
    const JSONValue body = JSONValue::object({{"folder_id", folderId ? JSONValue(*folderId) : JSONValue(nullptr)}});
    return client_->send<DocDetail>("PUT", docPath(id), {}, body, true, true, stop);
}

DocImportant LiveDocsService::setImportant(const std::string& id, bool important, std::stop_token stop) {
    return client_->send<DocImportant>("POST", docPath(id, "/important"), {},
                                       JSONValue::object({{"important", important}}), true, true, stop);
}

DocHome LiveDocsService::home(bool includeAgent, std::stop_token stop) {
    std::vector<QueryItem> items;
    // False is expressed by sending no item, not by "false".
    if (includeAgent) items.emplace_back("include_agent", "true");
    return client_->get<DocHome>("/api/docs/home", items, stop);
}

DocSearchPage LiveDocsService::search(const DocSearchQuery& query, std::stop_token stop) {
    // searchItems() runs while the arguments are built, so its q_required error is thrown before
    // the client starts a request.
    return client_->get<DocSearchPage>(docsRoute, searchItems(query), stop);
}

DocBlocks LiveDocsService::blocks(const std::string& id, std::stop_token stop) {
    return client_->get<DocBlocks>(docPath(id, "/blocks"), {}, stop);
}

DocBlockEdited LiveDocsService::editBlock(const std::string& id, const std::string& blockId, const DocBlockEdit& edit,
                                          std::stop_token stop) {
    // The edit is checked for completeness before its body is built. The block id travels in that
    // body, while the path names only the document.
    if (edit.missingField()) throw KeloError::rejected(400, "invalid_block_edit");
    return client_->send<DocBlockEdited>("POST", docPath(id, "/blocks/edit"), {}, edit.body(blockId), true, true, stop);
}

} // namespace KeloAPIKit
