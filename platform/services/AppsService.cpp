/*
 * Default bodies for the optional calls of the apps service: each ignores its arguments and throws
 * the error that featureUnavailable builds from its feature word, so a back end lacking the
 * feature need not override the call. The shorthand createSite and updateStyle forms in the header
 * also end here unless the full form is overridden.
 */
#include "platform/services/AppsService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

AppSiteDoc AppsService::siteDoc(const std::string&, std::stop_token) {
    throw featureUnavailable("site");
}

AppIdentityResult AppsService::updateIdentity(const std::string&, const std::optional<std::string>&,
                                              const std::optional<std::string>&,
                                              const std::optional<std::string>&, std::stop_token) {
    throw featureUnavailable("identity");
}

AppRepoCreated AppsService::createRepo(const std::string&, std::stop_token) {
    throw featureUnavailable("repo");
}

AppIntake AppsService::intake(const std::string&, std::stop_token) {
    throw featureUnavailable("intake");
}

AppSiteCreated AppsService::createSite(const AppIntake&, const std::optional<std::string>&, std::stop_token) {
    throw featureUnavailable("create");
}

AppStyle AppsService::style(const std::string&, std::stop_token) {
    throw featureUnavailable("style");
}

AppStyleResult AppsService::updateStyle(const std::string&, const std::optional<std::string>&,
                                        const std::optional<std::string>&, std::stop_token) {
    // Shares its word with style(), so reading and changing are both refused with
    // "style_unavailable".
    throw featureUnavailable("style");
}

} // namespace KeloAPIKit
