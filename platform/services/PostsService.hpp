#pragma once

#include "platform/publishing/KeloPostAction.hpp"
#include "platform/publishing/KeloPostDetail.hpp"
#include "platform/publishing/KeloPostDraft.hpp"
#include "platform/publishing/KeloPostStatus.hpp"
#include "platform/publishing/KeloSocialAccount.hpp"
#include "platform/publishing/PostPage.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace KeloAPIKit {

/// The social-posts workflow: listing and reading posts, creating and editing them and moving
/// them through approval, and the linked social accounts. Every change of an existing post
/// carries the version the caller last saw; the platform refuses a stale one (KeloError::rejected
/// with a KeloPostsErrorCode). Each step answers the post as it stands afterwards. Held as
/// std::shared_ptr; any thread, concurrently. Every call blocks and throws KeloError.
class PostsService {
public:
    virtual ~PostsService() = default;

    /// `limit` is kept within 1...50 and `offset` raised to at least 0; `unknown` filters nothing.
    virtual PostPage list(std::optional<KeloPostStatus> status, std::int64_t limit, std::int64_t offset,
                          std::stop_token stop) = 0;
    virtual KeloPostDetail get(const std::string& id, std::stop_token stop) = 0;
    virtual KeloPostDetail create(const KeloPostDraft& draft, KeloPostAction action, std::stop_token stop) = 0;
    /// Sends only what the patch sets.
    virtual KeloPostDetail update(const std::string& id, std::int64_t version, const KeloPostPatch& patch,
                                  std::stop_token stop) = 0;
    virtual KeloPostDetail submit(const std::string& id, std::int64_t version, std::stop_token stop) = 0;
    virtual KeloPostDetail approve(const std::string& id, std::int64_t version, std::stop_token stop) = 0;
    /// The reason is trimmed; one that is empty then is left out.
    virtual KeloPostDetail reject(const std::string& id, std::int64_t version, const std::optional<std::string>& reason,
                                  std::stop_token stop) = 0;
    virtual KeloPostDetail cancel(const std::string& id, std::int64_t version, std::stop_token stop) = 0;
    virtual KeloPostDetail retry(const std::string& id, std::int64_t version, std::stop_token stop) = 0;
    virtual KeloPostsAccounts accounts(std::stop_token stop) = 0;
    virtual void disconnect(const std::string& accountId, std::stop_token stop) = 0;
};

} // namespace KeloAPIKit
