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
#include "platform/publishing/StyleEntry.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The platform's service for hosted apps and their code: listing and reading apps, browsing a
/// repository, pull requests, branches and commits, an app's site document, identity and style,
/// repositories, intake and new sites. Held as std::shared_ptr; any thread, concurrently. Every
/// call blocks until the platform answered and throws KeloError; a stop request ends it with
/// KeloError::transport("cancelled").
///
/// The site, identity, style, repository, intake and site-creation calls are optional: a back
/// end that does not offer one inherits a refusal, rejected(501, "<feature>_unavailable"),
/// without anything being sent. An implementation that overrides a name adds
/// `using AppsService::name;` so the shorthand forms stay callable on it.
class AppsService {
public:
    virtual ~AppsService() = default;

    virtual std::vector<KeloApp> list(AppListOrder order, std::stop_token stop) = 0;
    virtual KeloApp get(const std::string& id, std::stop_token stop) = 0;
    /// The listing of `path` ("" for the root) at `ref` (nullopt or "": the default branch).
    virtual CodeTree codeTree(const std::string& appId, const std::optional<std::string>& ref,
                              const std::string& path, std::stop_token stop) = 0;
    /// One file at `ref` (nullopt or "": the default branch).
    virtual CodeBlob codeBlob(const std::string& appId, const std::optional<std::string>& ref,
                              const std::string& path, std::stop_token stop) = 0;
    virtual CodeSummary codeSummary(const std::string& appId, std::stop_token stop) = 0;
    /// nullopt: whatever the platform lists without a filter.
    virtual std::vector<AppPR> pullRequests(const std::string& appId, const std::optional<AppPRState>& state,
                                            std::stop_token stop) = 0;
    /// A new branch `name` from `from` (nullopt or "": the default branch).
    virtual CodeBranch createBranch(const std::string& appId, const std::string& name,
                                    const std::optional<std::string>& from, std::stop_token stop) = 0;
    virtual CodeCommit commit(const std::string& appId, const std::string& branch, const std::string& message,
                              const std::vector<CodeCommitFile>& files, std::stop_token stop) = 0;

    /// Refused by default with "site_unavailable".
    virtual AppSiteDoc siteDoc(const std::string& appId, std::stop_token stop);
    /// Changes only what is given and not empty. Refused by default with "identity_unavailable".
    virtual AppIdentityResult updateIdentity(const std::string& appId, const std::optional<std::string>& icon,
                                             const std::optional<std::string>& color,
                                             const std::optional<std::string>& title, std::stop_token stop);
    /// Refused by default with "repo_unavailable".
    virtual AppRepoCreated createRepo(const std::string& appId, std::stop_token stop);
    /// The description of a new app drawn from free text. Refused by default with "intake_unavailable".
    virtual AppIntake intake(const std::string& text, std::stop_token stop);
    /// Refused by default with "create_unavailable".
    virtual AppSiteCreated createSite(const AppIntake& intake, const std::optional<std::string>& templateName,
                                      std::stop_token stop);
    /// Refused by default with "style_unavailable".
    virtual AppStyle style(const std::string& appId, std::stop_token stop);
    /// Changes only what is given and not empty. Refused by default with "style_unavailable".
    virtual AppStyleResult updateStyle(const std::string& appId, const std::optional<std::string>& style,
                                       const std::optional<std::string>& palette, std::stop_token stop);

    /// The apps by name.
    std::vector<KeloApp> list(std::stop_token stop = {}) { return list(AppListOrder::name, stop); }
    /// Every pull request the platform lists without a filter.
    std::vector<AppPR> pullRequests(const std::string& appId, std::stop_token stop = {}) {
        return pullRequests(appId, std::nullopt, stop);
    }
    CodeTree codeTree(const std::string& appId, const std::string& path, std::stop_token stop = {}) {
        return codeTree(appId, std::nullopt, path, stop);
    }
    CodeBlob codeBlob(const std::string& appId, const std::string& path, std::stop_token stop = {}) {
        return codeBlob(appId, std::nullopt, path, stop);
    }
    AppSiteCreated createSite(const AppIntake& intake, std::stop_token stop = {}) {
        return createSite(intake, std::nullopt, stop);
    }
    /// The style alone; the palette stays.
    AppStyleResult updateStyle(const std::string& appId, const std::optional<std::string>& style,
                               std::stop_token stop = {}) {
        return updateStyle(appId, style, std::nullopt, stop);
    }
};

} // namespace KeloAPIKit
