#pragma once

#include "platform/code/AppIdentityResult.hpp"
#include "platform/code/AppIntake.hpp"
#include "platform/code/AppPR.hpp"
#include "platform/code/AppRepoCreated.hpp"
#include "platform/code/AppSiteCreated.hpp"
#include "platform/code/AppSiteDoc.hpp"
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
#include "platform/publishing/StyleEntry.hpp"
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
    using AppsService::createSite;
    using AppsService::list;
    using AppsService::pullRequests;
    using AppsService::updateStyle;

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
    /// The app's site document (made on first use), its version, page routes and blocks, and
    /// what its header locks.
    AppSiteDoc siteDoc(const std::string& appId, std::stop_token stop = {}) override;
    /// Sets the trimmed values that are not empty, on the app with exactly this id (a slug is
    /// not accepted: (404, "not_found")); a new colour also rewrites the accent of the app's site
    /// unless the site locks it. (400, "nothing_to_set") for nothing given, (400,
    /// "invalid_identity") for a colour that is no app colour name.
    AppIdentityResult updateIdentity(const std::string& appId, const std::optional<std::string>& icon,
                                     const std::optional<std::string>& color, const std::optional<std::string>& title,
                                     std::stop_token stop = {}) override;
    /// Provisions the repository with the site document as "site/index.kelo" (written again on
    /// every call); status "exists" and no export sha when it was provisioned already.
    AppRepoCreated createRepo(const std::string& appId, std::stop_token stop = {}) override;
    /// The new app a request describes; nothing is stored. (400, "text_required") for blank text.
    AppIntake intake(const std::string& text, std::stop_token stop = {}) override;
    /// A new app "a-<count + 1>" with a site document from the template, or the site of the app
    /// that already has the slug (created false). The template is only echoed ("landing-v1"
    /// when none). (400, "create_failed") for a blank title or a colour that is no app colour.
    AppSiteCreated createSite(const AppIntake& intake, const std::optional<std::string>& templateName,
                              std::stop_token stop = {}) override;
    /// The app's style: from its site document's header, else its row, else "kelo".
    AppStyle style(const std::string& appId, std::stop_token stop = {}) override;
    /// Stores the trimmed values that are not empty in the app's row; a new style is also
    /// written into the site document's header. In this order: (400, "nothing_to_set"), (404,
    /// "not_found"), (400, "invalid_style") for a style not in the catalogue or an unknown
    /// palette, (409, "style_locked") for a style on a site that locks it (the site document may
    /// have been made by then).
    AppStyleResult updateStyle(const std::string& appId, const std::optional<std::string>& style,
                               const std::optional<std::string>& palette, std::stop_token stop = {}) override;

    /// The first app whose id or slug is `key`, after the gate; (404, "not_found") otherwise.
    static KeloApp findApp(MemoryState& state, const MemoryGate& gate, const std::string& key);
    /// findApp, then (404, "repo_not_provisioned") unless the app is provisioned and has code.
    static KeloApp provisionedApp(MemoryState& state, const MemoryGate& gate, const std::string& key);

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
