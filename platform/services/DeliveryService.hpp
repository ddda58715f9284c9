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

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The platform's service for delivering code changes to a hosted app through pull requests:
/// the commit log, diffs, guarded commits, opening and merging pull requests, reviews, checks
/// and branch rules. Held as std::shared_ptr; any thread, concurrently. Every call blocks until
/// the platform answered and throws KeloError; the server alone judges staleness and conflicts,
/// which arrive as rejected(409, "stale") and rejected(409, "merge_conflict"). An implementation
/// that overrides a name adds `using DeliveryService::name;` so the shorthand forms stay callable.
class DeliveryService {
public:
    virtual ~DeliveryService() = default;

    /// One page (counted from 1) of the log of `ref` (nullopt or "": the default branch).
    virtual CodeCommitPage commits(const std::string& appId, const std::optional<std::string>& ref,
                                   std::int64_t page, std::stop_token stop) = 0;
    /// `head` against `base` (nullopt or "": the default branch).
    virtual CodeDiff diff(const std::string& appId, const std::optional<std::string>& base,
                          const std::string& head, std::stop_token stop) = 0;
    /// Writes `files` and removes `deletes` on `branch` in one commit; with `expectedBaseSha`
    /// the platform refuses with "stale" when the branch moved on.
    virtual CodeCommit commitChanges(const std::string& appId, const std::string& branch,
                                     const std::string& message, const std::vector<CodeCommitFile>& files,
                                     const std::vector<std::string>& deletes,
                                     const std::optional<std::string>& expectedBaseSha,
                                     std::stop_token stop) = 0;
    /// A title of only white space counts as none.
    virtual OpenedPR openPullRequest(const std::string& appId, const std::string& base,
                                     const std::string& head, const std::optional<std::string>& title,
                                     std::stop_token stop) = 0;
    virtual MergeOutcome merge(const std::string& appId, const std::string& base, const std::string& head,
                               std::optional<std::int64_t> prNumber, std::stop_token stop) = 0;
    /// The reviews of pull request `pr`, of the head `headSha` only when one is given.
    virtual std::vector<PRReview> reviews(const std::string& appId, std::int64_t pr,
                                          const std::optional<std::string>& headSha,
                                          std::stop_token stop) = 0;
    /// A body of only white space counts as none.
    virtual PRReview submitReview(const std::string& appId, std::int64_t pr, PRReviewVerdict state,
                                  const std::string& headSha, const std::optional<std::string>& body,
                                  std::stop_token stop) = 0;
    virtual PRChecks checks(const std::string& appId, std::int64_t pr,
                            const std::optional<std::string>& headSha, std::stop_token stop) = 0;
    /// The rule in force for merges into `branch`; an unconfigured branch has the default rule
    /// (nothing required, admins and editors merge, not stored).
    virtual BranchRule branchRules(const std::string& appId, const std::string& branch,
                                   std::stop_token stop) = 0;

    /// The first page of the log of `ref`.
    CodeCommitPage commits(const std::string& appId, const std::optional<std::string>& ref,
                           std::stop_token stop = {}) {
        return commits(appId, ref, 1, stop);
    }

    /// The sha of the newest commit of `ref`. Throws rejected(404, "ref_not_found") when its log
    /// is empty or that commit has no sha, and whatever commits() throws.
    std::string headSha(const std::string& appId, const std::optional<std::string>& ref,
                        std::stop_token stop = {});
};

} // namespace KeloAPIKit
