/*
 * Lists, reads, writes and moves posts through their workflow over HTTP. Creating and updating
 * encode the caller's record and add one member to it, the action or the version. The workflow
 * calls send the version the caller holds: submit, approve, cancel and retry share step, while
 * reject builds its own body because it may carry a reason. The connected accounts have separate
 * routes and use no version.
 */
#include "platform/services/LivePostsService.hpp"

#include "platform/foundation/KeloWire.hpp"
#include "platform/foundation/LiveRoutes.hpp"
#include "support/text/Text.hpp"

#include <algorithm>

namespace KeloAPIKit {
namespace {

// The record's own coding decides which members travel; the service only adds one.
template <class Record> JSONValue withMember(const Record& record, const std::string& key, JSONValue value) {
    // Writing the encoded record out and parsing it again turns it into a JSONValue, whose members
    // can be copied and extended without knowing the record's type.
    const JSONValue written = JSONValue::parse(KeloWire::encode(record).dump());
    JSONValue::Object members = written.objectValue() ? *written.objectValue() : JSONValue::Object{};
    // Replaces a member of the same name if the record wrote one, so the value passed by the
    // caller wins. A record that isn't written as an object leaves this as the only member.
    members.insert_or_assign(key, std::move(value));
    return JSONValue(std::move(members));
}

JSONValue versionBody(std::int64_t version) { return JSONValue::object({{"version", version}}); }

} // namespace

std::string LivePostsService::postPath(std::string_view id, std::string_view suffix) {
    return resourcePath("/api/posts/", id, suffix);
}

PostPage LivePostsService::list(std::optional<KeloPostStatus> status, std::int64_t limit, std::int64_t offset,
                                std::stop_token stop) {
    std::vector<QueryItem> query;
    // A status without a wire value adds no filter, so the request is then the same as for no
    // status.
    if (status)
        if (const auto wire = status->wireValue()) query.emplace_back("status", std::string(*wire));
    // Values out of range are adjusted, not refused: a limit of 200 goes out as 50, a limit of 0
    // as 1, and an offset of -5 as 0. A caller that counts pages by its own limit must stay within
    // 1 to 50.
    query.emplace_back("limit", std::to_string(std::clamp<std::int64_t>(limit, 1, 50)));
    query.emplace_back("offset", std::to_string(std::max<std::int64_t>(offset, 0)));
    return client_->get<PostPage>("/api/posts", query, stop);
}

KeloPostDetail LivePostsService::get(const std::string& id, std::stop_token stop) {
    return client_->get<KeloPostDetail>(postPath(id), {}, stop);
}

KeloPostDetail LivePostsService::create(const KeloPostDraft& draft, KeloPostAction action, std::stop_token stop) {
    return client_->send<KeloPostDetail>("POST", "/api/posts", {},
                                         withMember(draft, "action", JSONValue(action.rawValue())), true, true, stop);
}

KeloPostDetail LivePostsService::update(const std::string& id, std::int64_t version, const KeloPostPatch& patch,
                                        std::stop_token stop) {
    return client_->send<KeloPostDetail>("PUT", postPath(id), {}, withMember(patch, "version", JSONValue(version)),
                                         true, true, stop);
}

// The name is the last segment of the route: "submit" becomes "/submit" after the post's path. The
// body holds the version alone.
KeloPostDetail LivePostsService::step(const std::string& id, std::string_view name, std::int64_t version,
                                      std::stop_token stop) {
    return client_->send<KeloPostDetail>("POST", postPath(id, std::string("/").append(name)), {}, versionBody(version), true,
                                         true, stop);
}

KeloPostDetail LivePostsService::submit(const std::string& id, std::int64_t version, std::stop_token stop) {
    return step(id, "submit", version, stop);
}

KeloPostDetail LivePostsService::approve(const std::string& id, std::int64_t version, std::stop_token stop) {
    return step(id, "approve", version, stop);
}

KeloPostDetail LivePostsService::reject(const std::string& id, std::int64_t version,
                                        const std::optional<std::string>& reason, std::stop_token stop) {
    JSONValue::Object body{{"version", JSONValue(version)}};
    // A reason that trims to nothing is left out, so the server sees the same body as for no
    // reason; otherwise the trimmed text is sent.
    if (reason)
        if (const std::string_view trimmed = Support::Text::trimmed(*reason); !trimmed.empty())
            body.emplace("reason", JSONValue(trimmed));
    return client_->send<KeloPostDetail>("POST", postPath(id, "/reject"), {}, JSONValue(std::move(body)), true, true,
                                         stop);
}

KeloPostDetail LivePostsService::cancel(const std::string& id, std::int64_t version, std::stop_token stop) {
    return step(id, "cancel", version, stop);
}

KeloPostDetail LivePostsService::retry(const std::string& id, std::int64_t version, std::stop_token stop) {
    return step(id, "retry", version, stop);
}

KeloPostsAccounts LivePostsService::accounts(std::stop_token stop) {
    return client_->get<KeloPostsAccounts>("/api/posts/accounts", {}, stop);
}

void LivePostsService::disconnect(const std::string& accountId, std::stop_token stop) {
    client_->sendNoContent("POST", resourcePath("/api/posts/accounts/", accountId, "/disconnect"), {}, std::nullopt,
                           true, stop);
}

} // namespace KeloAPIKit
