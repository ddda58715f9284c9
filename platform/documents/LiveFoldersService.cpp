/*
 * Carries out folder operations as HTTP requests, refusing bad names and direct self-moves before
 * sending. Creating takes two requests, because the first answer holds only an id and the full
 * folder is then looked up in a fresh listing. The other calls make one request each. Lists arrive
 * in an envelope that is unwrapped before returning.
 */
#include "platform/documents/LiveFoldersService.hpp"

#include "platform/documents/FolderTree.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/LiveRoutes.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

namespace KeloAPIKit {
namespace {

constexpr std::string_view foldersRoute = "/api/docs/folders";

std::string folderPath(const std::string& id, std::string_view suffix = {}) {
    return resourcePath("/api/docs/folders/", id, suffix);
}

// The name as it is sent; throws rejected(400, "invalid_name") before any request for one
// that trims to nothing or runs past the limit.
std::string checkedName(const std::string& name) {
    // Trimming comes before counting, so blanks around a name do not use up its length. The count
    // is in graphemes, not bytes: 200 letters "é" pass although they take at least 400 bytes in
    // UTF-8.
    std::string trimmed(Support::UnicodeSpace::trimmed(name));
    if (trimmed.empty() || Support::Text::graphemeCount(trimmed) > LiveFoldersService::maxNameLength)
        throw KeloError::rejected(400, "invalid_name");
    return trimmed;
}

} // namespace

std::vector<Folder> LiveFoldersService::list(std::stop_token stop) {
    return client_->get<FoldersEnvelope>(foldersRoute, {}, stop).folders;
}

Folder LiveFoldersService::create(const std::string& name, const std::optional<std::string>& parentId,
                                  std::stop_token stop) {
    const std::string trimmed = checkedName(name);
    JSONValue::Object body{{"name", trimmed}};
    // The top level is expressed by leaving the key out, for an absent and an empty parent alike.
    if (parentId && !parentId->empty()) body.emplace("parent_id", *parentId);
    const auto created = client_->send<FolderCreated>("POST", foldersRoute, {}, JSONValue(body), true, true, stop);
    const std::vector<Folder> folders = list(stop);
    // The listed folder is preferred since it carries the server's own values for the remaining
    // fields.
    if (auto listed = FolderTree::findFolder(created.id, folders)) return *listed;
    // Another client may have changed the tree between the two requests; the folder exists
    // all the same, so it is described from what was sent.
    return Folder::make(created.id, trimmed, parentId, parentId ? 1 : 0, 0, "folder", false, 0, std::nullopt,
                        std::nullopt, std::nullopt);
}

void LiveFoldersService::rename(const std::string& id, const std::string& name, std::stop_token stop) {
    // The name is checked while the body is built, so a bad one throws before the client is
    // called, and the trimmed form is what gets sent.
    const JSONValue body = JSONValue::object({{"name", checkedName(name)}});
    client_->sendNoContent("PATCH", folderPath(id), {}, body, true, stop);
}

void LiveFoldersService::move(const std::string& id, const std::optional<std::string>& parentId, std::stop_token stop) {
    // Catches only a folder put directly under itself. A move under one of its descendants needs
    // the whole tree to detect and is sent on to the server.
    if (parentId && *parentId == id) throw KeloError::rejected(409, "folder_cycle");
    // Null asks for the top level. The key must be present, since a PATCH without it would name no
    // change.
    const JSONValue body = JSONValue::object({{"parent_id", parentId ? JSONValue(*parentId) : JSONValue(nullptr)}});
    client_->sendNoContent("PATCH", folderPath(id), {}, body, true, stop);
}

void LiveFoldersService::remove(const std::string& id, std::stop_token stop) {
    // The answer is decoded and then dropped, so failure reaches the caller only as an exception.
    client_->send<FolderDeleted>("DELETE", folderPath(id), {}, std::nullopt, true, true, stop);
}

FolderCrumbs LiveFoldersService::fetchCrumbs(const std::string& id, std::stop_token stop) {
    // The answer may name the folder only by "folder_id"; decoding then yields a placeholder with
    // just its id and icon set.
    return client_->get<FolderCrumbs>(folderPath(id, "/crumbs"), {}, stop);
}

std::vector<Folder> LiveFoldersService::suggested(bool includeAgent, std::stop_token stop) {
    std::vector<QueryItem> query;
    if (includeAgent) query.emplace_back("include_agent", "true");
    return client_->get<FoldersEnvelope>("/api/docs/folders/suggested", query, stop).folders;
}

} // namespace KeloAPIKit
