/*
 * Overrides the delivery calls with refusals that share one error, so code written against
 * DeliveryService meets a missing service as a KeloError. The using-declaration keeps the base's
 * other commits overloads visible, which the override would otherwise hide. The overrides give the
 * stop token no default, so a direct call to one through this type must pass it.
 */
#pragma once

#include "platform/services/DeliveryService.hpp"

namespace KeloAPIKit {

/// Code delivery for a back end without it: every call throws KeloError::http(404) at once,
/// whatever its arguments, and nothing is sent. Stateless; any thread.
class UnavailableDeliveryService final : public DeliveryService {
public:
    using DeliveryService::commits;

    // The page number is not checked: 0 or a negative one is refused like page 1.
    CodeCommitPage commits(const std::string& appId, const std::optional<std::string>& ref, std::int64_t page,
                           std::stop_token stop) override;
    CodeDiff diff(const std::string& appId, const std::optional<std::string>& base, const std::string& head,
                  std::stop_token stop) override;
    // Writes and deletes are refused together, so there is no partial commit to undo after the
    // throw.
    CodeCommit commitChanges(const std::string& appId, const std::string& branch, const std::string& message,
                             const std::vector<CodeCommitFile>& files,
                             const std::vector<std::string>& deletes,
                             const std::optional<std::string>& expectedBaseSha,
                             std::stop_token stop) override;
    OpenedPR openPullRequest(const std::string& appId, const std::string& base, const std::string& head,
                             const std::optional<std::string>& title, std::stop_token stop) override;
    MergeOutcome merge(const std::string& appId, const std::string& base, const std::string& head,
                       std::optional<std::int64_t> prNumber, std::stop_token stop) override;
    std::vector<PRReview> reviews(const std::string& appId, std::int64_t pr,
                                  const std::optional<std::string>& headSha, std::stop_token stop) override;
    // The verdict is not kept, and a later reviews call throws as well.
    PRReview submitReview(const std::string& appId, std::int64_t pr, PRReviewVerdict state,
                          const std::string& headSha, const std::optional<std::string>& body,
                          std::stop_token stop) override;
    PRChecks checks(const std::string& appId, std::int64_t pr, const std::optional<std::string>& headSha,
                    std::stop_token stop) override;
    // Throws rather than answering with a BranchRule, so the refusal cannot be taken for a branch
    // without rules.
    BranchRule branchRules(const std::string& appId, const std::string& branch,
                           std::stop_token stop) override;
};

} // namespace KeloAPIKit
