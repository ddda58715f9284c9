/*
 * Builds the requests for presentations and decodes each answer into the record returned. Calls on
 * one presentation share a path helper, while list and create use the bare collection route.
 * Titles and content pass PresentationDetail's check while the body is being built, so a refusal
 * there leaves before the client is called. An empty folder id is dropped by list and create, but
 * sent by update.
 */
#include "platform/documents/LivePresentationsService.hpp"

#include "platform/foundation/LiveRoutes.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>

namespace KeloAPIKit {
namespace {

constexpr std::string_view presentationsRoute = "/api/presentations";

// Without a suffix this names the presentation itself; "/important" names the route below it.
std::string presentationPath(const std::string& id, std::string_view suffix = {}) {
    return resourcePath("/api/presentations/", id, suffix);
}

} // namespace

PresentationPage LivePresentationsService::list(const std::optional<std::string>& cursor,
                                                const std::optional<std::string>& folderId,
                                                const std::optional<std::string>& query, std::int64_t limit,
                                                std::stop_token stop) {
    // The limit is sent on every call, pulled into range first: 0 becomes 1 and 200 becomes 50.
    std::vector<QueryItem> items{{"limit", std::to_string(std::clamp<std::int64_t>(limit, 1, 50))}};
    if (cursor && !cursor->empty()) items.emplace_back("cursor", *cursor);
    if (folderId && !folderId->empty()) items.emplace_back("folder_id", *folderId);
    if (query) {
        // Text that is blank after trimming counts as no query, so no "q" item is added.
        const std::string_view trimmed = Support::UnicodeSpace::trimmed(*query);
        if (!trimmed.empty()) items.emplace_back("q", std::string(trimmed));
    }
    return client_->get<PresentationPage>(presentationsRoute, items, stop);
}

PresentationDetail LivePresentationsService::get(const std::string& id, std::stop_token stop) {
    return client_->get<PresentationDetail>(presentationPath(id), {}, stop);
}

PresentationDetail LivePresentationsService::create(const std::string& title, const std::optional<std::string>& content,
                                                    const std::optional<std::string>& folderId, std::stop_token stop) {
    // The dereference relies on checkedTitle returning a text whenever it is given one; update,
    // whose title may be absent, tests the result instead.
    JSONValue::Object body{{"title", *PresentationDetail::checkedTitle(title, content)}};
    if (content) body.emplace("content", *content);
    if (folderId && !folderId->empty()) body.emplace("folder_id", *folderId);
    return client_->send<PresentationDetail>("POST", presentationsRoute, {}, JSONValue(body), true, true, stop);
}

PresentationDetail LivePresentationsService::update(const std::string& id, const std::optional<std::string>& title,
                                                    const std::optional<std::optional<std::string>>& folderId,
                                                    const std::optional<std::string>& content, std::stop_token stop) {
    JSONValue::Object body;
    if (const auto trimmed = PresentationDetail::checkedTitle(title, content)) body.emplace("title", *trimmed);
    if (content) body.emplace("content", *content);
    // Three cases: an absent outer optional leaves the key out, an empty inner one sends null to
    // take the presentation out of its folder, and a text such as "f1" is sent as that string.
    if (folderId) body.emplace("folder_id", *folderId ? JSONValue(**folderId) : JSONValue(nullptr));
    return client_->send<PresentationDetail>("PUT", presentationPath(id), {}, JSONValue(body), true, true, stop);
}

PresentationImportant LivePresentationsService::setImportant(const std::string& id, bool important,
                                                             std::stop_token stop) {
    return client_->send<PresentationImportant>("POST", presentationPath(id, "/important"), {},
                                                JSONValue::object({{"important", important}}), true, true, stop);
}

} // namespace KeloAPIKit
