#pragma once

#include "platform/foundation/LiveService.hpp"
#include "platform/services/PostsService.hpp"

#include <string_view>

namespace KeloAPIKit {

/// PostsService over the platform's HTTP API through the back end's client: one authorised JSON
/// request per call, nothing kept or checked here; every failure is the client's KeloError,
/// unchanged. A draft or patch that cannot be written as JSON fails before anything is sent.
class LivePostsService final : public LiveService<PostsService> {
public:
    using LiveService::LiveService;

    /// "/api/posts/" + the post id as one percent-encoded segment + `suffix`. Pure.
    static std::string postPath(std::string_view id, std::string_view suffix = {});

    PostPage list(std::optional<KeloPostStatus> status, std::int64_t limit, std::int64_t offset,
                  std::stop_token stop) override;
    KeloPostDetail get(const std::string& id, std::stop_token stop) override;
    KeloPostDetail create(const KeloPostDraft& draft, KeloPostAction action, std::stop_token stop) override;
    KeloPostDetail update(const std::string& id, std::int64_t version, const KeloPostPatch& patch,
                          std::stop_token stop) override;
    KeloPostDetail submit(const std::string& id, std::int64_t version, std::stop_token stop) override;
    KeloPostDetail approve(const std::string& id, std::int64_t version, std::stop_token stop) override;
    KeloPostDetail reject(const std::string& id, std::int64_t version, const std::optional<std::string>& reason,
                          std::stop_token stop) override;
    KeloPostDetail cancel(const std::string& id, std::int64_t version, std::stop_token stop) override;
    KeloPostDetail retry(const std::string& id, std::int64_t version, std::stop_token stop) override;
    KeloPostsAccounts accounts(std::stop_token stop) override;
    void disconnect(const std::string& accountId, std::stop_token stop) override;

private:
    KeloPostDetail step(const std::string& id, std::string_view name, std::int64_t version, std::stop_token stop);
};

} // namespace KeloAPIKit
