/*
 * Refuses the apps calls overridden here by throwing the error that serviceUnavailable builds
 * afresh each time. No argument is read, so an unknown app id, a bad path and a stop already
 * requested all end alike.
 */
#include "platform/fallbacks/UnavailableAppsService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

// Throws rather than returning an empty list, which would read as a workspace without apps.
std::vector<KeloApp> UnavailableAppsService::list(AppListOrder, std::stop_token) {
    throw serviceUnavailable();
}

KeloApp UnavailableAppsService::get(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

CodeTree UnavailableAppsService::codeTree(const std::string&, const std::optional<std::string>&, const std::string&,
                                          std::stop_token) {
    throw serviceUnavailable();
}

CodeBlob UnavailableAppsService::codeBlob(const std::string&, const std::optional<std::string>&, const std::string&,
                                          std::stop_token) {
    throw serviceUnavailable();
}

CodeSummary UnavailableAppsService::codeSummary(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

// The state filter makes no difference: absent or given, the call throws before any list exists.
std::vector<AppPR> UnavailableAppsService::pullRequests(const std::string&, const std::optional<AppPRState>&,
                                                        std::stop_token) {
    throw serviceUnavailable();
}

CodeBranch UnavailableAppsService::createBranch(const std::string&, const std::string&,
                                                const std::optional<std::string>&, std::stop_token) {
    throw serviceUnavailable();
}

// Nothing is committed, even in part: the files are not looked at.
CodeCommit UnavailableAppsService::commit(const std::string&, const std::string&, const std::string&,
                                          const std::vector<CodeCommitFile>&, std::stop_token) {
    throw serviceUnavailable();
}

} // namespace KeloAPIKit
