#pragma once

#include "platform/code/AppIntake.hpp"
#include "platform/code/AppPR.hpp"
#include "platform/code/CodeBlob.hpp"
#include "platform/code/CodeBranch.hpp"
#include "platform/code/CodeCommit.hpp"
#include "platform/code/CodeCommitFile.hpp"
#include "platform/code/CodeSummary.hpp"
#include "platform/code/CodeTree.hpp"
#include "platform/code/KeloApp.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/services/AppsService.hpp"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The apps service of the in-memory back end: the seeded apps and the repository model of
/// MemoryRepository, answered and refused as the platform's apps routes do. It keeps nothing
/// itself and announces nothing. Every call first checks that a token pair is stored
/// (KeloError::unauthorized, nothing read); refusals are KeloError::rejected and change
/// nothing. Apps are named by id or slug; an empty ref or source branch is the default branch.
/// A small value over shared parts: any thread.
class MemoryAppsService final : public AppsService {
public:
    MemoryAppsService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    using AppsService::codeBlob;
    using AppsService::codeTree;
    using AppsService::list;
    using AppsService::pullRequests;

    /// Every app as stored: by creation text, newest first, or by name; equal keys keep seed order.
    std::vector<KeloApp> list(AppListOrder order, std::stop_token stop = {}) override;
    /// The app with its repository name and default branch ("main") when provisioned, its open
    /// pull requests, and the deployments of this run before its stored ones.
    KeloApp get(const std::string& id, std::stop_token stop = {}) override;
    /// The folders (first) and files of `path` at `ref` (the tree of "main" for a ref without
    /// its own), each group by name; (404, "not_found") for a path that lists nothing.
    CodeTree codeTree(const std::string& appId, const std::optional<std::string>& ref, const std::string& path,
                      std::stop_token stop = {}) override;
    /// (400, "path_required") for an empty path, (404, "not_found") for a missing file.
    CodeBlob codeBlob(const std::string& appId, const std::optional<std::string>& ref, const std::string& path,
                      std::stop_token stop = {}) override;
    /// Branches "main", "develop", then the ones made here; "main" alone is protected.
    CodeSummary codeSummary(const std::string& appId, std::stop_token stop = {}) override;
    /// The pull requests in stored order; no state filters as "open".
    std::vector<AppPR> pullRequests(const std::string& appId, const std::optional<AppPRState>& state,
                                    std::stop_token stop = {}) override;
    /// A branch cut from `from` ("main" when none); an existing name answers created false and
    /// its current head. (400, "name_required") for a blank name.
    CodeBranch createBranch(const std::string& appId, const std::string& name, const std::optional<std::string>& from,
                            std::stop_token stop = {}) override;
    /// (400, "branch_required") for an empty branch, (400, "files_required") for no files.
    CodeCommit commit(const std::string& appId, const std::string& branch, const std::string& message,
                      const std::vector<CodeCommitFile>& files, std::stop_token stop = {}) override;
    /// The new app a request describes; nothing is stored. (400, "text_required") for blank text.
    AppIntake intake(const std::string& text, std::stop_token stop = {}) override;

    /// The first app whose id or slug is `key`, after the gate; (404, "not_found") otherwise.
    static KeloApp findApp(MemoryState& state, const MemoryGate& gate, const std::string& key);
    /// findApp, then (404, "repo_not_provisioned") unless the app is provisioned and has code.
    static KeloApp provisionedApp(MemoryState& state, const MemoryGate& gate, const std::string& key);

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
