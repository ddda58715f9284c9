/*
 * Lets code written against PostsService run where posts do not exist, with the absence arriving
 * as an exception from the call itself. The class has no using declarations, so any further
 * overloads of these names in the base are hidden when called through this type.
 */
#pragma once

#include "platform/services/PostsService.hpp"

namespace KeloAPIKit {

/// The social posts service for a back end without it: every call is refused as unavailable
/// and nothing is sent. Stateless; any thread.
class UnavailablePostsService final : public PostsService {
public:
    // No parameter has a default here, so a call through this type must pass the stop token too.
    PostPage list(std::optional<KeloPostStatus> status, std::int64_t limit, std::int64_t offset,
                  std::stop_token stop) override;
    KeloPostDetail get(const std::string& id, std::stop_token stop) override;
    KeloPostDetail create(const KeloPostDraft& draft, KeloPostAction action, std::stop_token stop) override;
    KeloPostDetail update(const std::string& id, std::int64_t version, const KeloPostPatch& patch,
                          std::stop_token stop) override;
    KeloPostDetail submit(const std::string& id, std::int64_t version, std::stop_token stop) override;
    KeloPostDetail approve(const std::string& id, std::int64_t version, std::stop_token stop) override;
    // The reason may be absent but has no default: pass std::nullopt to leave it out.
    KeloPostDetail reject(const std::string& id, std::int64_t version, const std::optional<std::string>& reason,
                          std::stop_token stop) override;
    KeloPostDetail cancel(const std::string& id, std::int64_t version, std::stop_token stop) override;
    KeloPostDetail retry(const std::string& id, std::int64_t version, std::stop_token stop) override;
    KeloPostsAccounts accounts(std::stop_token stop) override;
    void disconnect(const std::string& accountId, std::stop_token stop) override;
};

} // namespace KeloAPIKit
