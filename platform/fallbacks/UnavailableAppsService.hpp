#pragma once

#include "platform/services/AppsService.hpp"

namespace KeloAPIKit {

/// The apps service for a back end without it: every call throws http(404) at once, as a server
/// without the routes would, and sends nothing; the optional calls keep their own refusals.
/// Stateless; any thread.
class UnavailableAppsService final : public AppsService {
public:
    using AppsService::codeBlob;
    using AppsService::codeTree;
    using AppsService::list;
    using AppsService::pullRequests;

    std::vector<KeloApp> list(AppListOrder order, std::stop_token stop) override;
    KeloApp get(const std::string& id, std::stop_token stop) override;
    CodeTree codeTree(const std::string& appId, const std::optional<std::string>& ref, const std::string& path,
                      std::stop_token stop) override;
    CodeBlob codeBlob(const std::string& appId, const std::optional<std::string>& ref, const std::string& path,
                      std::stop_token stop) override;
    CodeSummary codeSummary(const std::string& appId, std::stop_token stop) override;
    std::vector<AppPR> pullRequests(const std::string& appId, const std::optional<AppPRState>& state,
                                    std::stop_token stop) override;
    CodeBranch createBranch(const std::string& appId, const std::string& name,
                            const std::optional<std::string>& from, std::stop_token stop) override;
    CodeCommit commit(const std::string& appId, const std::string& branch, const std::string& message,
                      const std::vector<CodeCommitFile>& files, std::stop_token stop) override;
};

} // namespace KeloAPIKit
