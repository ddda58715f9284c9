/*
 * Models pull requests, commits, reviews and merges over file trees kept in a shared MemoryState.
 * A call first resolves the app to its id, the key of the tables used here, and then does its work
 * inside one turn of the state. Refusals are thrown before the first write of a turn, so a refused
 * call leaves no partial change. Diffs and merges start from a stored fork tree of the head, which
 * a merge resets to its result. Runs and reviews carry the head sha they were made for, and
 * merging counts just those of the present head.
 */
#include "platform/memory/MemoryDeliveryService.hpp"

#include "platform/code/CodeDiffer.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryAppsService.hpp"
#include "platform/memory/MemoryRepository.hpp"
#include "platform/memory/RequiredChecks.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <set>

namespace KeloAPIKit {

namespace {

using Tree = MemoryRepository::Tree;

// Branches the platform's agent opens pull requests from.
constexpr std::string_view agentBranchPrefix = "ilko/";
constexpr std::size_t titleCharacters = 200;

// Returns a copy, and an empty list for an app without an entry, without adding one to the table.
// Changes to the result do not reach the state, so code that writes takes a reference through the
// table's operator[] instead.
template <class Value>
std::vector<Value> listOf(const std::map<std::string, std::vector<Value>>& table, const std::string& appId) {
    const auto found = table.find(appId);
    return found == table.end() ? std::vector<Value>{} : found->second;
}

// The tree `head` is compared with: where it was cut or last merged, else the base's tree.
Tree forkPoint(const MemoryState::Turn& turn, const std::string& appId, const std::string& base,
               const std::string& head) {
    // Fork trees are keyed by app and head alone. Once a head has one, `base` has no influence on
    // the result, whichever branch the head is compared with.
    if (const auto bases = turn.runtime.branchBase.find(appId); bases != turn.runtime.branchBase.end()) {
        if (const auto fork = bases->second.find(head); fork != bases->second.end()) return fork->second;
    }
    return MemoryRepository::branchTree(turn, appId, base);
}

std::vector<CodeFileDiff> branchDiff(const MemoryState::Turn& turn, const std::string& appId, const std::string& base,
                                     const std::string& head) {
    // Comparing with the fork point rather than the base's present tree keeps work done on the
    // base since then from showing up as changes of the head.
    return CodeDiffer::treeDiff(forkPoint(turn, appId, base, head), MemoryRepository::branchTree(turn, appId, head));
}

// The base branch of pull request `number`; "main" for a number the app does not have.
std::string baseOf(const MemorySeed& seed, const std::string& appId, std::int64_t number) {
    for (const AppPR& pr : listOf(seed.appPRs, appId)) {
        if (pr.prNumber == number) return pr.baseBranch;
    }
    return std::string(MemoryRepository::mainBranch);
}

// The reviews of one pull request and head, newest first, keeping each reviewer's newest only.
std::vector<PRReview> currentReviews(const MemoryState::Turn& turn, const std::string& appId, std::int64_t pr,
                                     const std::string& headSha) {
    // Relies on the stored list being newest first, as submitReview keeps it: the first insert of
    // a reviewer succeeds and older reviews by the same person are dropped. The set insert must
    // stay last in the condition, or a review of another pull request or head would use up the
    // reviewer's place.
    std::vector<PRReview> current;
    std::set<std::string> reviewers;
    for (const PRReview& review : listOf(turn.runtime.prReviews, appId)) {
        if (review.prNumber == pr && review.headSha == headSha && reviewers.insert(review.reviewerId).second)
            current.push_back(review);
    }
    return current;
}

// With nullopt the runs of all heads are returned. An empty string would be compared like a sha,
// which is why checks() turns an empty head into nullopt first.
std::vector<PRCheckRun> runsOf(const MemoryState::Turn& turn, const std::string& appId, std::int64_t pr,
                               const std::optional<std::string>& headSha) {
    std::vector<PRCheckRun> runs;
    for (const PRCheckRun& run : listOf(turn.runtime.prChecks, appId)) {
        if (run.prNumber == pr && (!headSha || run.headSha == *headSha)) runs.push_back(run);
    }
    return runs;
}

// nullopt means the file is absent, which the callers must tell apart from a file that exists and
// is empty.
std::optional<std::string> contentOf(const Tree& tree, const std::string& path) {
    const auto found = tree.find(path);
    if (found == tree.end()) return std::nullopt;
    return found->second;
}

// The paths, over both trees, whose content (or presence) differs.
std::set<std::string> changedPaths(const Tree& fork, const Tree& head) {
    // The first pass finds edits and deletions, since an absent path gives nullopt and that
    // differs from every text. The second pass adds the paths that exist in the head alone.
    std::set<std::string> changed;
    for (const auto& [path, text] : fork) {
        if (contentOf(head, path) != text) changed.insert(path);
    }
    for (const auto& [path, text] : head) {
        if (!fork.contains(path)) changed.insert(path);
    }
    return changed;
}

// Both sides moved away from the fork, to different places.
bool isMergeConflict(const std::string& path, const Tree& base, const Tree& fork, const Tree& head) {
    // Called for paths the head is known to have changed. With "a" at the fork and "c" in the
    // head, a base of "a" is no conflict because only the head moved, "c" is none because both
    // agree, and "b" is one. A file deleted on both sides compares nullopt with nullopt and
    // passes.
    const auto ours = contentOf(base, path);
    return ours != contentOf(fork, path) && ours != contentOf(head, path);
}

JSONValue prHint(const std::string& appId, std::int64_t number) {
    return JSONValue::object({{"app_id", appId}, {"pr_number", number}});
}

} // namespace

MemoryDeliveryService::MemoryDeliveryService(std::shared_ptr<MemoryState> state,
                                             std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

// Turns an id or slug into the app's id. The tables are keyed by that id, so the methods must use
// this result and not the argument they were given.
std::string MemoryDeliveryService::resolved(const std::string& appId) const {
    return MemoryAppsService::provisionedApp(*state_, gate_, appId).id;
}

CodeCommitPage MemoryDeliveryService::commits(const std::string& appId, const std::optional<std::string>& ref,
                                              std::int64_t page, std::stop_token) {
    const std::string app = resolved(appId);
    const std::string branch =
        MemoryRepository::givenRef(ref).value_or(std::string(MemoryRepository::mainBranch));
    // A page of 0 or below is reported as 1. The whole log fits on the first page, so later pages
    // return here without reading the state.
    CodeCommitPage answer{branch, std::max<std::int64_t>(page, 1), false, {}};
    if (page >= 2) return answer;
    answer.commits = state_->withTurn([&](MemoryState::Turn& turn) {
        std::vector<CodeCommitInfo> rows;
        // Looked up with find so that reading an unknown branch adds no entry to the log; such a
        // branch shows just the root row.
        if (const auto logs = turn.runtime.commitLog.find(app); logs != turn.runtime.commitLog.end()) {
            if (const auto log = logs->second.find(branch); log != logs->second.end()) rows = log->second;
        }
        return rows;
    });
    // The root row is made for the answer and is not in the stored log. Appending it last keeps
    // the newest-first order.
    answer.commits.push_back(MemoryRepository::rootRow(app));
    return answer;
}

CodeDiff MemoryDeliveryService::diff(const std::string& appId, const std::optional<std::string>& base,
                                     const std::string& head, std::stop_token) {
    const std::string app = resolved(appId);
    if (head.empty()) throw KeloError::rejected(400, "head_required");
    const std::string from =
        MemoryRepository::givenRef(base).value_or(std::string(MemoryRepository::mainBranch));
    return CodeDiff{from, head,
                    state_->withTurn([&](MemoryState::Turn& turn) { return branchDiff(turn, app, from, head); })};
}

CodeCommit MemoryDeliveryService::commitChanges(const std::string& appId, const std::string& branch,
                                                const std::string& message, const std::vector<CodeCommitFile>& files,
                                                const std::vector<std::string>& deletes,
                                                const std::optional<std::string>& expectedBaseSha, std::stop_token) {
    const std::string app = resolved(appId);
    if (branch.empty()) throw KeloError::rejected(400, "bad_branch");
    if (files.empty() && deletes.empty()) throw KeloError::rejected(400, "empty_commit");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        // An empty sha counts as no expectation. The comparison runs in the same turn as the
        // write, so the head that was compared is the one the commit builds on.
        if (expectedBaseSha && !expectedBaseSha->empty() &&
            *expectedBaseSha != MemoryRepository::headSha(turn, app, branch))
            throw KeloError::rejected(409, "stale");
        return CodeCommit{MemoryRepository::commitFiles(turn, app, branch, message, files, deletes), branch};
    });
}

OpenedPR MemoryDeliveryService::openPullRequest(const std::string& appId, const std::string& base,
                                                const std::string& head, const std::optional<std::string>& title,
                                                std::stop_token) {
    const std::string app = resolved(appId);
    if (base.empty() || head.empty() || base == head) throw KeloError::rejected(400, "bad_branch");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        // Computed before anything is stored, so a head without changes leaves neither a pull
        // request nor check runs behind. Its size is also the file count in the answer.
        const std::vector<CodeFileDiff> files = branchDiff(turn, app, base, head);
        if (files.empty()) throw KeloError::rejected(400, "no_changes");

        std::vector<AppPR>& prs = turn.seed.appPRs[app];
        std::int64_t number = 1;
        // One above the highest number, not the count plus one: 1, 2 and 5 give 6. The empty case
        // is kept apart because std::ranges::max needs at least one element.
        if (!prs.empty()) number = std::ranges::max(prs, {}, &AppPR::prNumber).prNumber + 1;
        // Held in a named string because `trimmed` is a view and needs text that outlives it. A
        // missing title and a blank one both fall back to the "Merge ... into ..." form.
        const std::string given = title.value_or("");
        const std::string_view trimmed = Support::Text::trimmed(given);
        AppPR pr;
        pr.prNumber = number;
        pr.title = trimmed.empty() ? "Merge " + head + " into " + base
                                   : Support::Text::graphemePrefix(trimmed, titleCharacters);
        pr.state = "open";
        pr.headBranch = head;
        pr.baseBranch = base;
        pr.isIlko = head.starts_with(agentBranchPrefix);
        pr.author = turn.seed.profile.username.value_or(turn.seed.profile.email);
        // Goes to the front to keep the list newest first. `pr` is moved from here, so the code
        // below uses `number` instead.
        prs.insert(prs.begin(), std::move(pr));

        const std::string headSha = MemoryRepository::headSha(turn, app, head);
        // Collected apart and inserted as one block, so the new runs come before older ones yet
        // keep the order of the app's check list. Inserting them at the front one by one would
        // reverse that order.
        std::vector<PRCheckRun> queued;
        for (const std::string& name : listOf(turn.seed.appChecks, app)) {
            PRCheckRun run;
            run.id = turn.nextId("check");
            run.prNumber = number;
            run.headSha = headSha;
            run.name = name;
            run.status = "queued";
            run.createdAt = memoryStamp(turn.now());
            queued.push_back(std::move(run));
        }
        std::vector<PRCheckRun>& runs = turn.runtime.prChecks[app];
        runs.insert(runs.begin(), queued.begin(), queued.end());

        turn.emitEvent("pr.opened", "pr", app + ":" + std::to_string(number), std::nullopt, prHint(app, number));
        return OpenedPR{number, MemoryRepository::headSha(turn, app, base), headSha,
                        static_cast<std::int64_t>(files.size())};
    });
}

MergeOutcome MemoryDeliveryService::merge(const std::string& appId, const std::string& base, const std::string& head,
                                          std::optional<std::int64_t> prNumber, std::stop_token) {
    const std::string app = resolved(appId);
    return state_->withTurn([&](MemoryState::Turn& turn) {
        // Read before any write, since the checks and reviews are matched against this sha and a
        // fast-forward reports it as its result.
        const std::string headShaAtStart = MemoryRepository::headSha(turn, app, head);
        if (prNumber) {
            const std::vector<AppPR> prs = listOf(turn.seed.appPRs, app);
            const auto pr = std::ranges::find(prs, *prNumber, &AppPR::prNumber);
            if (pr == prs.end()) throw KeloError::rejected(404, "not_found");
            // The names must match the pull request's own, because the branch rule is looked up by
            // `base` and the trees merged are those of the names passed in.
            if (pr->baseBranch != base || pr->headBranch != head) throw KeloError::rejected(409, "pr_branch_mismatch");
            if (pr->state != "open") throw KeloError::rejected(409, "not_open");
            const BranchRule rule = MemoryState::branchRule(turn.seed, app, base);
            const auto ci = requiredChecksStatus(rule.requiredChecks, runsOf(turn, app, *prNumber, headShaAtStart));
            if (ci == "failure") throw KeloError::rejected(409, "checks_failed");
            if (ci == "pending") throw KeloError::rejected(409, "checks_pending");
            if (rule.requireReview) {
                // Since only the newest review by each reviewer is left, an approval replaces the
                // same person's earlier request for changes. One approval is enough, but a
                // standing request by somebody else still blocks, and no reviews at all means not
                // approved.
                const std::vector<PRReview> current = currentReviews(turn, app, *prNumber, headShaAtStart);
                const bool approved = std::ranges::any_of(current, &PRReview::isApproved);
                const bool changesRequested = std::ranges::any_of(
                    current, [](const PRReview& review) { return review.state == "changes_requested"; });
                if (!approved || changesRequested) throw KeloError::rejected(409, "review_required");
            }
        }

        // The trees are copies, so storing the result does not alter what the later steps read.
        const Tree fork = forkPoint(turn, app, base, head);
        const Tree baseTree = MemoryRepository::branchTree(turn, app, base);
        const Tree headTree = MemoryRepository::branchTree(turn, app, head);
        const std::set<std::string> changed = changedPaths(fork, headTree);
        // Returns ahead of every write: the trees, logs and fork point stay as they were, and no
        // event or deployment follows.
        if (changed.empty()) return MergeOutcome{MemoryRepository::headSha(turn, app, base), false, true};
        // All paths are tested before the first one is merged, so a conflict on the last path
        // leaves the base untouched.
        for (const std::string& path : changed) {
            if (isMergeConflict(path, baseTree, fork, headTree)) throw KeloError::rejected(409, "merge_conflict");
        }

        // Decided by content, not by sha. With {a:1} at the fork and {a:2} in the head, a base of
        // {a:1} is fast-forwarded to {a:2}, while a base of {a:1, b:3} becomes {a:2, b:3} with a
        // merge commit.
        const bool fastForward = baseTree == fork;
        Tree merged = baseTree;
        // Only paths the head changed are applied, so the base's own edits elsewhere survive. A
        // path missing from the head was deleted there and is erased.
        for (const std::string& path : changed) {
            if (const auto text = contentOf(headTree, path)) {
                merged[path] = *text;
            } else {
                merged.erase(path);
            }
        }
        MemoryRepository::storeTree(turn, app, base, merged);

        std::string sha;
        if (fastForward) {
            std::vector<CodeCommitInfo> headLog;
            if (const auto logs = turn.runtime.commitLog.find(app); logs != turn.runtime.commitLog.end()) {
                if (const auto log = logs->second.find(head); log != logs->second.end()) headLog = log->second;
            }
            // The base's log is replaced as a whole by a copy of the head's, in line with
            // reporting the head's sha and logging no merge commit.
            turn.runtime.commitLog[app][base] = std::move(headLog);
            sha = headShaAtStart;
        } else {
            sha = MemoryRepository::logCommit(turn, app, base, "Merge " + head + " into " + base);
        }

        // The head starts again from the result. "main" keeps its tree in the seed alone: an
        // entry of its own would hide the commits later made to it.
        if (head != MemoryRepository::mainBranch) turn.runtime.branchCode[app][head] = merged;
        // With the result as its new fork point, the head shows no changes until it gets further
        // commits, so merged work is not offered again. `merged` is moved away here, so this must
        // stay its last use.
        turn.runtime.branchBase[app][head] = std::move(merged);

        if (prNumber) {
            // Looked up again by reference: the list used for the gates above was a copy, and
            // setting the state there would be lost.
            std::vector<AppPR>& prs = turn.seed.appPRs[app];
            if (const auto pr = std::ranges::find(prs, *prNumber, &AppPR::prNumber); pr != prs.end())
                pr->state = "merged";
            turn.emitEvent("pr.merged", "pr", app + ":" + std::to_string(*prNumber), std::nullopt,
                           prHint(app, *prNumber));
        }
        if (base == MemoryRepository::mainBranch && turn.seed.deployOnMerge) {
            AppDeployment deployment;
            deployment.id = turn.nextId("deploy");
            deployment.version = sha.substr(0, 8);
            deployment.status = "queued";
            deployment.headSha = sha;
            deployment.createdAt = memoryStamp(turn.now());
            std::vector<AppDeployment>& deployments = turn.runtime.deployments[app];
            // Inserted as a copy because the event below still reads `deployment`. The front
            // position keeps the newest first.
            deployments.insert(deployments.begin(), deployment);
            turn.emitEvent("deploy.created", "deployment", deployment.id, std::nullopt,
                           JSONValue::object(
                               {{"app_id", app}, {"deployment_id", deployment.id}, {"status", deployment.status}}));
        }
        return MergeOutcome{sha, fastForward, false};
    });
}

std::vector<PRReview> MemoryDeliveryService::reviews(const std::string& appId, std::int64_t pr,
                                                     const std::optional<std::string>& headSha, std::stop_token) {
    const std::string app = resolved(appId);
    return state_->withTurn([&](MemoryState::Turn& turn) {
        // Without a head the full history is returned, including reviews their authors have since
        // replaced; with one, the same filtered view that merge() judges.
        if (headSha && !headSha->empty()) return currentReviews(turn, app, pr, *headSha);
        std::vector<PRReview> all = listOf(turn.runtime.prReviews, app);
        std::erase_if(all, [&](const PRReview& review) { return review.prNumber != pr; });
        return all;
    });
}

PRReview MemoryDeliveryService::submitReview(const std::string& appId, std::int64_t pr, PRReviewVerdict state,
                                             const std::string& headSha, const std::optional<std::string>& body,
                                             std::stop_token) {
    const std::string app = resolved(appId);
    // Trimming serves the blank test alone. The sha is stored as given, and it must equal the
    // branch's head sha exactly for merge() to count the review.
    if (Support::Text::trimmedOfBlanks(headSha).empty()) throw KeloError::rejected(400, "empty_head_sha");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        PRReview review;
        review.id = turn.nextId("review");
        review.prNumber = pr;
        review.reviewerId = turn.seed.profile.userId;
        review.state = std::string(rawText(state));
        review.headSha = headSha;
        review.body = body;
        review.createdAt = memoryStamp(turn.now());
        std::vector<PRReview>& reviews = turn.runtime.prReviews[app];
        // currentReviews takes the first review it meets for each reviewer as the newest, so new
        // ones must go to the front.
        reviews.insert(reviews.begin(), review);
        return review;
    });
}

PRChecks MemoryDeliveryService::checks(const std::string& appId, std::int64_t pr,
                                       const std::optional<std::string>& headSha, std::stop_token) {
    const std::string app = resolved(appId);
    return state_->withTurn([&](MemoryState::Turn& turn) {
        // The CI summary describes a single head, so there is none when runs of several heads may
        // be mixed.
        if (!headSha || headSha->empty()) return PRChecks{runsOf(turn, app, pr, std::nullopt), std::nullopt};
        std::vector<PRCheckRun> runs = runsOf(turn, app, pr, headSha);
        const BranchRule rule = MemoryState::branchRule(turn.seed, app, baseOf(turn.seed, app, pr));
        // Must be computed before the return, where `runs` is moved into the answer.
        auto ciStatus = requiredChecksStatus(rule.requiredChecks, runs);
        return PRChecks{std::move(runs), std::move(ciStatus)};
    });
}

BranchRule MemoryDeliveryService::branchRules(const std::string& appId, const std::string& branch, std::stop_token) {
    const std::string app = resolved(appId);
    return state_->branchRule(app, branch);
}

} // namespace KeloAPIKit
