/*
 * Declares the app operations that LiveAppsService.cpp carries out over the inherited client. An
 * override hides the base class's other overloads of the same name, so the using-declarations
 * bring those back for callers holding this type; a new override of an overloaded name needs the
 * same line. The inherited constructors are the only ones, as the class adds no fields of its own.
 */
#pragma once

#include "platform/foundation/LiveService.hpp"
#include "platform/services/AppsService.hpp"

#include <string>
#include <string_view>

namespace KeloAPIKit {

/// AppsService over the platform's HTTP API through the back end's client: one authorised JSON
/// request per call, nothing kept, nothing retried beyond the client's one repeat after a
/// refused token; every failure is the client's KeloError, unchanged.
class LiveAppsService final : public LiveService<AppsService> {
public:
    using AppsService::codeBlob;
    using AppsService::codeTree;
    using AppsService::createSite;
    using AppsService::list;
    using AppsService::pullRequests;
    using AppsService::updateStyle;
    using LiveService::LiveService;

    /// "/api/apps/" + the app id as one percent-encoded segment + `suffix`. Pure.
    static std::string appPath(std::string_view appId, std::string_view suffix = {});

    // The order is applied by the platform through the query; the apps come back in the sequence
    // of the answer.
    std::vector<KeloApp> list(AppListOrder order, std::stop_token stop) override;
    KeloApp get(const std::string& id, std::stop_token stop) override;
    // Takes the same ref and path as codeBlob and differs from it only in the route and the
    // answer's type.
    CodeTree codeTree(const std::string& appId, const std::optional<std::string>& ref,
                      const std::string& path, std::stop_token stop) override;
    CodeBlob codeBlob(const std::string& appId, const std::optional<std::string>& ref,
                      const std::string& path, std::stop_token stop) override;
    CodeSummary codeSummary(const std::string& appId, std::stop_token stop) override;
    // An absent state sends no filter at all.
    std::vector<AppPR> pullRequests(const std::string& appId, const std::optional<AppPRState>& state,
                                    std::stop_token stop) override;
    CodeBranch createBranch(const std::string& appId, const std::string& name,
                            const std::optional<std::string>& from, std::stop_token stop) override;
    // Sends additions and edits only; deletions and an expected base commit are offered by
    // LiveDeliveryService::commitChanges.
    CodeCommit commit(const std::string& appId, const std::string& branch, const std::string& message,
                      const std::vector<CodeCommitFile>& files, std::stop_token stop) override;
    AppSiteDoc siteDoc(const std::string& appId, std::stop_token stop) override;
    // Each absent field is left out of the request, so a caller passes only what should change.
    AppIdentityResult updateIdentity(const std::string& appId, const std::optional<std::string>& icon,
                                     const std::optional<std::string>& color,
                                     const std::optional<std::string>& title, std::stop_token stop) override;
    AppRepoCreated createRepo(const std::string& appId, std::stop_token stop) override;
    AppIntake intake(const std::string& text, std::stop_token stop) override;
    // Works from an intake rather than an app id, because the app does not exist before this call.
    AppSiteCreated createSite(const AppIntake& intake, const std::optional<std::string>& templateName,
                              std::stop_token stop) override;
    AppStyle style(const std::string& appId, std::stop_token stop) override;
    // Writes to the route that style reads.
    AppStyleResult updateStyle(const std::string& appId, const std::optional<std::string>& style,
                               const std::optional<std::string>& palette, std::stop_token stop) override;
};

} // namespace KeloAPIKit
