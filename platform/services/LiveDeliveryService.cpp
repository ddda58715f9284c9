/*
 * Builds the requests for commits, pull requests, merges, reviews, checks and branch rules, all
 * under one app's path. Plain reads and review submission let the client decode the answer. The
 * three calls that can meet a conflict go through postWithConflictCheck, which looks at the raw
 * answer with conflictCode before the general status check, and then through decodeChecked, which
 * reads the record. That order matters: once the status check has thrown, the flags in the body
 * can no longer choose the error.
 */
#include "platform/services/LiveDeliveryService.hpp"

#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/services/LiveAppsService.hpp"
#include "platform/services/RequestParts.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/text/UnicodeSpace.hpp"

namespace KeloAPIKit {
namespace {

// Adds the slash that appPath expects, so suffixes here are written without one: "a1" and
// "code/diff" give "/api/apps/a1/code/diff".
std::string deliveryPath(std::string_view appId, std::string_view suffix) {
    return LiveAppsService::appPath(appId, std::string("/").append(suffix));
}

// Pull request 7 of app "a1" with "checks" gives "/api/apps/a1/prs/7/checks".
std::string prPath(std::string_view appId, std::int64_t pr, std::string_view what) {
    return deliveryPath(appId, "prs/" + std::to_string(pr) + "/" + std::string(what));
}

// Shared by reviews and checks; without a sha the query is empty and the request names no
// particular head.
std::vector<QueryItem> headShaQuery(const std::optional<std::string>& headSha) {
    std::vector<QueryItem> query;
    addIfGiven(query, "head_sha", headSha);
    return query;
}

/// The text trimmed of white space and line breaks, nullopt when nothing is left.
std::optional<std::string> trimmedText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = Support::UnicodeSpace::trimmed(*text);
    if (trimmed.empty()) return std::nullopt;
    // The trimmed view points into the caller's string, so it is copied before it leaves.
    return std::string(trimmed);
}

/// A conflict-checked answer as its record; a body that does not read fails with the coder's
/// own plain words rather than the client's decoding text.
template <class T> T decodeChecked(const HTTPResponse& response) {
    // Parsed outside the try, so whatever parseAnswer throws passes through unchanged; only a
    // CodingError from reading the record is reworded below.
    const nlohmann::json json = parseAnswer(response.body);
    try {
        return Support::RecordCoder::read<T>(json, platformCoding);
    } catch (const Support::CodingError& failure) {
        throw KeloError::decoding(failure.description());
    }
}

} // namespace

std::optional<KeloError> LiveDeliveryService::conflictCode(int status, std::string_view body) {
    // Other statuses end here without the body being read, so a 200 that happens to carry a
    // "conflict" member is never taken for a failure.
    if (status != 409) return std::nullopt;
    ConflictFlags flags;
    try {
        flags = decodeAnswer<ConflictFlags>(body);
    } catch (const KeloError&) {
        // A 409 whose body does not decode as the flags is not a known conflict; returning nothing
        // leaves it to the caller's status check.
        return std::nullopt;
    }
    // Comparing the optional with true treats an absent flag like false. Stale is tested first, so
    // a body with both flags true reports "stale", while {"stale": false, "conflict": true}
    // reports "merge_conflict".
    if (flags.stale == true) return KeloError::rejected(409, "stale");
    if (flags.conflict == true) return KeloError::rejected(409, "merge_conflict");
    return std::nullopt;
}

HTTPResponse LiveDeliveryService::postWithConflictCheck(const std::string& path, const JSONValue& body,
                                                        std::stop_token stop) {
    // The raw call is used because both the status and the body are needed below, before any error
    // is made from them.
    HTTPResponse response =
        client_->sendRaw("POST", path, {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
                         body.encoded(), true, true, std::nullopt, stop);
    // Must stay ahead of validate, so that a flagged 409 leaves with its specific code. An answer
    // without a flag goes on to the ordinary check.
    if (std::optional<KeloError> conflict = conflictCode(response.status, response.body)) throw *conflict;
    KeloHTTPClient::validate(response);
    return response;
}

CodeCommitPage LiveDeliveryService::commits(const std::string& appId, const std::optional<std::string>& ref,
                                            std::int64_t page, std::stop_token stop) {
    std::vector<QueryItem> query;
    addIfGiven(query, "ref", ref);
    // The first page is the unnumbered request: 1, and also 0 or a negative number, sends no
    // "page", while 2 sends "page=2".
    if (page >= 2) query.emplace_back("page", std::to_string(page));
    return client_->get<CodeCommitPage>(deliveryPath(appId, "code/commits"), query, stop);
}

CodeDiff LiveDeliveryService::diff(const std::string& appId, const std::optional<std::string>& base,
                                   const std::string& head, std::stop_token stop) {
    std::vector<QueryItem> query;
    addIfGiven(query, "base", base);
    // The head is required and sent each time; only the base may be left for the platform to
    // choose.
    query.emplace_back("head", head);
    return client_->get<CodeDiff>(deliveryPath(appId, "code/diff"), query, stop);
}

CodeCommit LiveDeliveryService::commitChanges(const std::string& appId, const std::string& branch,
                                              const std::string& message,
                                              const std::vector<CodeCommitFile>& files,
                                              const std::vector<std::string>& deletes,
                                              const std::optional<std::string>& expectedBaseSha,
                                              std::stop_token stop) {
    JSONValue::Object body{{"branch", branch}, {"message", message}, {"files", commitFilesJSON(files)}};
    // An empty list is left out, so a commit without deletions has the same body as one from
    // LiveAppsService::commit unless a base sha is added.
    if (!deletes.empty()) body.emplace("deletes", JSONValue::stringArray(deletes));
    // Names the commit the caller believes the branch is at. If the platform flags the branch as
    // stale, the call throws rejected(409, "stale") and returns no commit.
    putIfGiven(body, "expected_base_sha", expectedBaseSha);
    return decodeChecked<CodeCommit>(
        postWithConflictCheck(deliveryPath(appId, "code/commit"), JSONValue(std::move(body)), stop));
}

OpenedPR LiveDeliveryService::openPullRequest(const std::string& appId, const std::string& base,
                                              const std::string& head,
                                              const std::optional<std::string>& title, std::stop_token stop) {
    JSONValue::Object body{{"base", base}, {"head", head}};
    // A title of "  Fix  " is sent as "Fix"; one of blanks alone counts as not given, so the
    // member is missing rather than empty.
    putIfGiven(body, "title", trimmedText(title));
    return decodeChecked<OpenedPR>(
        postWithConflictCheck(deliveryPath(appId, "code/pr"), JSONValue(std::move(body)), stop));
}

MergeOutcome LiveDeliveryService::merge(const std::string& appId, const std::string& base,
                                        const std::string& head, std::optional<std::int64_t> prNumber,
                                        std::stop_token stop) {
    JSONValue::Object body{{"base", base}, {"head", head}};
    // Sent as a JSON number, and only when the merge belongs to a known pull request; base and
    // head identify the merge otherwise.
    if (prNumber) body.emplace("pr_number", JSONValue(*prNumber));
    return decodeChecked<MergeOutcome>(
        postWithConflictCheck(deliveryPath(appId, "code/merge"), JSONValue(std::move(body)), stop));
}

std::vector<PRReview> LiveDeliveryService::reviews(const std::string& appId, std::int64_t pr,
                                                   const std::optional<std::string>& headSha,
                                                   std::stop_token stop) {
    return client_->get<PRReviewsEnvelope>(prPath(appId, pr, "reviews"), headShaQuery(headSha), stop).reviews;
}

PRReview LiveDeliveryService::submitReview(const std::string& appId, std::int64_t pr, PRReviewVerdict state,
                                           const std::string& headSha, const std::optional<std::string>& body,
                                           std::stop_token stop) {
    // The verdict is tied to the head sha the caller reviewed, which is required here although
    // reviews and checks take it as optional.
    JSONValue::Object members{{"state", std::string(rawText(state))}, {"head_sha", headSha}};
    putIfGiven(members, "body", trimmedText(body));
    // Goes through send and not postWithConflictCheck, so a 409 here keeps the client's own error.
    return client_
        ->send<PRReviewEnvelope>("POST", prPath(appId, pr, "reviews"), {}, JSONValue(std::move(members)),
                                 true, true, stop)
        .review;
}

PRChecks LiveDeliveryService::checks(const std::string& appId, std::int64_t pr,
                                     const std::optional<std::string>& headSha, std::stop_token stop) {
    return client_->get<PRChecks>(prPath(appId, pr, "checks"), headShaQuery(headSha), stop);
}

BranchRule LiveDeliveryService::branchRules(const std::string& appId, const std::string& branch,
                                            std::stop_token stop) {
    const auto envelope =
        client_->get<BranchRulesEnvelope>(deliveryPath(appId, "branch-rules"), {{"branch", branch}}, stop);
    // Only a successful answer without an effective rule reaches the default below; a failed
    // request has already thrown from get, so an error is not mistaken for an unconfigured branch.
    if (envelope.effective) return *envelope.effective;
    // An unconfigured branch: nothing required, admins and editors may merge.
    return BranchRule{branch, {}, false, false, {"admin", "editor"}, false};
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::LiveDeliveryService::ConflictFlags>;
