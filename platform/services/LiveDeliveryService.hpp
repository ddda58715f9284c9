#pragma once

#include "platform/foundation/HTTPResponse.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/LiveService.hpp"
#include "platform/services/DeliveryService.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace KeloAPIKit {

/// DeliveryService over the platform's HTTP API through the back end's client, every route under
/// one app's path. Commits, pull requests and merges read the raw answer first, so a 409 that
/// flags the branch as stale or the merge as conflicting becomes rejected(409, "stale") or
/// rejected(409, "merge_conflict"); every other failure is the client's KeloError, unchanged.
class LiveDeliveryService final : public LiveService<DeliveryService> {
public:
    using DeliveryService::commits;
    using LiveService::LiveService;

    /// The flags of a conflict answer; either may be absent. Decoded only.
    struct ConflictFlags {
        std::optional<bool> conflict;
        std::optional<bool> stale;
        static constexpr auto fields() {
            return std::tuple{Support::Field{"conflict", &ConflictFlags::conflict},
                              Support::Field{"stale", &ConflictFlags::stale}};
        }
    };

    /// The error a conflict answer stands for: none unless the status is 409 and the body an
    /// object whose "stale" (first) or "conflict" flag is true. Pure.
    static std::optional<KeloError> conflictCode(int status, std::string_view body);

    CodeCommitPage commits(const std::string& appId, const std::optional<std::string>& ref, std::int64_t page,
                           std::stop_token stop) override;
    CodeDiff diff(const std::string& appId, const std::optional<std::string>& base, const std::string& head,
                  std::stop_token stop) override;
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
    PRReview submitReview(const std::string& appId, std::int64_t pr, PRReviewVerdict state,
                          const std::string& headSha, const std::optional<std::string>& body,
                          std::stop_token stop) override;
    PRChecks checks(const std::string& appId, std::int64_t pr, const std::optional<std::string>& headSha,
                    std::stop_token stop) override;
    BranchRule branchRules(const std::string& appId, const std::string& branch,
                           std::stop_token stop) override;

private:
    /// POSTs `body` and returns the raw answer after the conflict mapping and the status check.
    HTTPResponse postWithConflictCheck(const std::string& path, const JSONValue& body, std::stop_token stop);
};

} // namespace KeloAPIKit

// Coded once, in LiveDeliveryService.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::LiveDeliveryService::ConflictFlags>;
