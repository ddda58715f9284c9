/*
 * Refuses the whole course of a delivery, from listing commits through opening and reviewing a
 * pull request to merging it, with the error serviceUnavailable builds. Each body is a lone throw,
 * so no call depends on an earlier one and no state is left behind.
 */
#include "platform/fallbacks/UnavailableDeliveryService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

CodeCommitPage UnavailableDeliveryService::commits(const std::string&, const std::optional<std::string>&,
                                                   std::int64_t, std::stop_token) {
    throw serviceUnavailable();
}

// An absent base gets no default here; it is refused like a given one.
CodeDiff UnavailableDeliveryService::diff(const std::string&, const std::optional<std::string>&,
                                          const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

// expectedBaseSha is not compared with anything, so a caller sees the 404 and never a conflict
// over a moved branch.
CodeCommit UnavailableDeliveryService::commitChanges(const std::string&, const std::string&,
                                                     const std::string&, const std::vector<CodeCommitFile>&,
                                                     const std::vector<std::string>&,
                                                     const std::optional<std::string>&, std::stop_token) {
    throw serviceUnavailable();
}

OpenedPR UnavailableDeliveryService::openPullRequest(const std::string&, const std::string&,
                                                     const std::string&, const std::optional<std::string>&,
                                                     std::stop_token) {
    throw serviceUnavailable();
}

// The refusal is an exception, not a MergeOutcome, so code that inspects the outcome must also
// catch KeloError.
MergeOutcome UnavailableDeliveryService::merge(const std::string&, const std::string&, const std::string&,
                                               std::optional<std::int64_t>, std::stop_token) {
    throw serviceUnavailable();
}

// An empty vector would read as a pull request without reviews; the throw keeps the two apart.
std::vector<PRReview> UnavailableDeliveryService::reviews(const std::string&, std::int64_t,
                                                          const std::optional<std::string>&,
                                                          std::stop_token) {
    throw serviceUnavailable();
}

PRReview UnavailableDeliveryService::submitReview(const std::string&, std::int64_t, PRReviewVerdict,
                                                  const std::string&, const std::optional<std::string>&,
                                                  std::stop_token) {
    throw serviceUnavailable();
}

// Throwing keeps a missing service from passing for a pull request with no checks.
PRChecks UnavailableDeliveryService::checks(const std::string&, std::int64_t,
                                            const std::optional<std::string>&, std::stop_token) {
    throw serviceUnavailable();
}

BranchRule UnavailableDeliveryService::branchRules(const std::string&, const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

} // namespace KeloAPIKit
