#pragma once

#include "platform/code/BranchRule.hpp"
#include "platform/code/CodeCommit.hpp"
#include "platform/code/CodeCommitFile.hpp"
#include "platform/code/CodeCommitPage.hpp"
#include "platform/code/CodeDiff.hpp"
#include "platform/code/MergeOutcome.hpp"
#include "platform/code/OpenedPR.hpp"
#include "platform/code/PRChecks.hpp"
#include "platform/code/PRReview.hpp"
#include "platform/code/PRReviewVerdict.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/services/DeliveryService.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The code-delivery service of the in-memory back end: commit logs, branch diffs, guarded
/// commits, pull requests with their queued checks and reviews, branch rules, and merges, over
/// the repository model of MemoryRepository. Every call passes the gate (KeloError::unauthorized),
/// then resolves the app by id or slug ((404, "not_found"), (404, "repo_not_provisioned") when it
/// has no repository); every refusal is a KeloError::rejected thrown before anything changes.
/// Check runs stay as opened ("queued") until MemoryState::simulateChecks moves them.
/// An empty ref or base is the default branch. A small value over shared parts: any thread.
class MemoryDeliveryService final : public DeliveryService {
public:
    MemoryDeliveryService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    using DeliveryService::commits;

    /// The log of `ref` ("main" when none), newest first, ending with the virtual root; pages
    /// from 2 on are empty, a page below 1 is page 1.
    CodeCommitPage commits(const std::string& appId, const std::optional<std::string>& ref, std::int64_t page,
                           std::stop_token stop = {}) override;
    /// What `head` changed since its fork point (against `base`, "main" when none, for a branch
    /// without one). (400, "head_required") for an empty head.
    CodeDiff diff(const std::string& appId, const std::optional<std::string>& base, const std::string& head,
                  std::stop_token stop = {}) override;
    /// (400, "bad_branch") for an empty branch, (400, "empty_commit") with nothing to write or
    /// delete, (409, "stale") when a non-empty `expectedBaseSha` is not the branch's head.
    CodeCommit commitChanges(const std::string& appId, const std::string& branch, const std::string& message,
                             const std::vector<CodeCommitFile>& files, const std::vector<std::string>& deletes,
                             const std::optional<std::string>& expectedBaseSha, std::stop_token stop = {}) override;
    /// Opens the next number with the app's checks queued for the head, announced as
    /// "pr.opened". (400, "bad_branch") for an empty or equal base and head, (400,
    /// "no_changes") when the head changed nothing.
    OpenedPR openPullRequest(const std::string& appId, const std::string& base, const std::string& head,
                             const std::optional<std::string>& title, std::stop_token stop = {}) override;
    /// Merges `head` into `base` against the head's fork point. Through a pull request its
    /// gates come first, in this order: (404, "not_found"), (409, "pr_branch_mismatch"), (409,
    /// "not_open"), (409, "checks_failed") / (409, "checks_pending"), (409, "review_required");
    /// then (409, "merge_conflict") for a path both sides changed differently. A base that did
    /// not move is fast-forwarded; otherwise a merge commit is logged. A merge into "main"
    /// queues a deployment when the seed asks for it.
    MergeOutcome merge(const std::string& appId, const std::string& base, const std::string& head,
                       std::optional<std::int64_t> prNumber, std::stop_token stop = {}) override;
    /// The reviews of `pr`, newest first; for a non-empty head only that head's newest review
    /// by each reviewer.
    std::vector<PRReview> reviews(const std::string& appId, std::int64_t pr, const std::optional<std::string>& headSha,
                                  std::stop_token stop = {}) override;
    /// Stores the signed-in user's verdict for the head; (400, "empty_head_sha") for a blank head.
    PRReview submitReview(const std::string& appId, std::int64_t pr, PRReviewVerdict state,
                          const std::string& headSha, const std::optional<std::string>& body,
                          std::stop_token stop = {}) override;
    /// The runs of `pr`, newest first; for a non-empty head only its runs, with the CI summary
    /// of the base branch's required checks.
    PRChecks checks(const std::string& appId, std::int64_t pr, const std::optional<std::string>& headSha,
                    std::stop_token stop = {}) override;
    /// The rule in force for merges into `branch`.
    BranchRule branchRules(const std::string& appId, const std::string& branch, std::stop_token stop = {}) override;

private:
    std::string resolved(const std::string& appId) const;

    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
