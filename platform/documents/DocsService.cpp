/*
 * Gives the calls that a back end may leave out a default body, so a class derived from the
 * service still compiles and answers without them. The refusals are exceptions built by
 * featureUnavailable from a feature name, and related calls share one name, so a caller can treat
 * them as one feature. createInFolder is the one that can still succeed with nothing overridden
 * beyond the pure virtual calls.
 */
#include "platform/documents/DocsService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

DocVersions DocsService::versions(const std::string&, std::stop_token) {
    // Thrown before the arguments are looked at, so an unknown id and a real one give the same
    // error.
    throw featureUnavailable("versions");
}

DocVersionSnapshot DocsService::version(const std::string&, std::int64_t, std::stop_token) {
    throw featureUnavailable("versions");
}

DocRestore DocsService::restoreVersion(const std::string&, std::int64_t, std::stop_token) {
    throw featureUnavailable("versions");
}

DocPage DocsService::query(const DocListQuery&, std::stop_token) {
    // Only the filtered listing is refused here; list() is pure virtual, so a back end has its
    // own.
    throw featureUnavailable("list_query");
}

// Presence alone is tested, so a folder id that is present but empty is refused too. A `docType`
// without a folder is also refused, because create() has no parameter for it and the type would be
// lost silently.
DocDetail DocsService::createInFolder(const std::string& title, const std::string& content,
                                      const std::optional<std::string>& folderId,
                                      const std::optional<std::string>& docType, std::stop_token stop) {
    // Without folders a document can still be made, as long as nothing asks where to file it.
    if (folderId || docType) throw featureUnavailable("folders");
    return create(title, content, stop);
}

// Refused even when the folder is absent, that is, when the document should only leave its folder.
DocDetail DocsService::moveToFolder(const std::string&, const std::optional<std::string>&, std::stop_token) {
    throw featureUnavailable("folders");
}

DocImportant DocsService::setImportant(const std::string&, bool, std::stop_token) {
    throw featureUnavailable("important");
}

DocHome DocsService::home(bool, std::stop_token) {
    throw featureUnavailable("home");
}

DocSearchPage DocsService::search(const DocSearchQuery&, std::stop_token) {
    throw featureUnavailable("search");
}

DocBlocks DocsService::blocks(const std::string&, std::stop_token) {
    throw featureUnavailable("blocks");
}

DocBlockEdited DocsService::editBlock(const std::string&, const std::string&, const DocBlockEdit&,
                                      std::stop_token) {
    throw featureUnavailable("blocks");
}

DocPage DocsService::agentDocs(std::optional<bool> filed, const std::optional<std::string>& cursor,
                               std::int64_t limit, std::stop_token stop) {
    DocListQuery agentQuery;
    agentQuery.cursor = cursor;
    agentQuery.limit = limit;
    agentQuery.createdBy = std::string(DocCreatedBy::agent);
    agentQuery.filed = filed;
    return query(agentQuery, stop);
}

} // namespace KeloAPIKit
