#pragma once

#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/publishing/KeloPostAction.hpp"
#include "platform/publishing/KeloPostActions.hpp"
#include "platform/publishing/KeloPostDetail.hpp"
#include "platform/publishing/KeloPostDraft.hpp"
#include "platform/publishing/KeloPostStatus.hpp"
#include "platform/publishing/KeloSocialAccount.hpp"
#include "platform/publishing/PostPage.hpp"
#include "platform/services/PostsService.hpp"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace KeloAPIKit {

/// The social-posts service of the in-memory back end: posts with their approval workflow and
/// optimistic versions, their media and delivery attempts, and the linked accounts. Nothing is
/// ever sent anywhere: "post now" records successful attempts at once. Every change bumps the
/// post's version by one and is announced ("post.created", "post.updated"); every time stamp
/// it writes is later than the one before (internet date-time, UTC, milliseconds).
///
/// Every call passes the gate (KeloError::unauthorized), then runs in one turn of the state, so
/// of two calls with the same version exactly one wins. Refusals are KeloError::rejected with
/// the posts codes, thrown before anything is stored. A small value over shared parts: any thread.
class MemoryPostsService final : public PostsService {
public:
    MemoryPostsService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// Newest made first; `limit` is held to 1…50 and a negative offset counts as 0.
    PostPage list(std::optional<KeloPostStatus> status, std::int64_t limit, std::int64_t offset,
                  std::stop_token stop = {}) override;
    /// (404, "not_found") for an unknown id.
    KeloPostDetail get(const std::string& id, std::stop_token stop = {}) override;
    /// In this order: (400, "empty_body") for a blank body, (400, "unknown_target") for an
    /// account that is not linked, (403, "forbidden") for "post now" by someone not an admin.
    KeloPostDetail create(const KeloPostDraft& draft, KeloPostAction action, std::stop_token stop = {}) override;
    /// Changes what the patch sets, for a draft, approved or scheduled post. In this order:
    /// "empty_body", "unknown_target", (404, "not_found"), (409, "version_conflict"), (409,
    /// "invalid_state").
    KeloPostDetail update(const std::string& id, std::int64_t version, const KeloPostPatch& patch,
                          std::stop_token stop = {}) override;
    // The moves of the workflow; each refuses (404, "not_found"), then (409,
    // "version_conflict"), then (409, "invalid_state") for a post it cannot move.
    /// Draft to pending approval.
    KeloPostDetail submit(const std::string& id, std::int64_t version, std::stop_token stop = {}) override;
    /// Pending to approved by the signed-in user, scheduled now unless it has a time.
    KeloPostDetail approve(const std::string& id, std::int64_t version, std::stop_token stop = {}) override;
    /// Pending back to draft, without its approval; the reason is not kept.
    KeloPostDetail reject(const std::string& id, std::int64_t version, const std::optional<std::string>& reason,
                          std::stop_token stop = {}) override;
    /// Anything not yet out (draft, pending, approved, scheduled, failed) to withdrawn.
    KeloPostDetail cancel(const std::string& id, std::int64_t version, std::stop_token stop = {}) override;
    /// Failed to scheduled now.
    KeloPostDetail retry(const std::string& id, std::int64_t version, std::stop_token stop = {}) override;
    /// Every linked account, revoked ones included, and the providers that could be linked.
    KeloPostsAccounts accounts(std::stop_token stop = {}) override;
    /// Marks the account revoked; it stays listed. (404, "not_found") for an unknown id.
    void disconnect(const std::string& accountId, std::stop_token stop = {}) override;

    /// What a caller may do with a post in `status`; "post now" and "schedule" never.
    static KeloPostActions postActions(KeloPostStatus status, bool admin);
    /// The next post stamp: now, or one millisecond after `last` when now is not later (by
    /// text); `last` becomes the answer.
    static std::string postStamp(std::string& last, std::chrono::system_clock::time_point now);

private:
    KeloPostDetail transition(const std::string& id, std::int64_t version,
                              std::initializer_list<KeloPostStatus::Case> from, KeloPostStatus to,
                              void (*change)(KeloPost&, const std::string& now, const std::string& userId));

    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
