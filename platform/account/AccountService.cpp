/*
 * Default bodies for the two document settings calls: both throw at once, so an implementation
 * without them need not override either.
 */
#include "platform/account/AccountService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

DocsSettings AccountService::docsSettings(std::stop_token) {
    throw featureUnavailable("docs_settings");
}

DocsSettings AccountService::setDocsLocation(const std::string&, std::stop_token) {
    throw featureUnavailable("docs_settings");
}

} // namespace KeloAPIKit
