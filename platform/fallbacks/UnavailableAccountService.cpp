/*
 * Refuses account calls by throwing the shared serviceUnavailable error from each body. The
 * parameters are unnamed because none is read, so a stop already requested still ends in that
 * error rather than a cancellation.
 */
#include "platform/fallbacks/UnavailableAccountService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

AccountProfile UnavailableAccountService::profile(std::stop_token) {
    throw serviceUnavailable();
}

ThemePreference UnavailableAccountService::theme(std::stop_token) {
    throw serviceUnavailable();
}

// A normal return would tell the caller the theme was saved, so the refusal has to be thrown.
void UnavailableAccountService::setTheme(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

void UnavailableAccountService::updateProfile(const std::optional<std::string>&,
                                              const std::optional<std::string>&, std::stop_token) {
    throw serviceUnavailable();
}

// An empty vector would look like a successful answer, so this throws too.
std::vector<SupportRequest> UnavailableAccountService::submitSupportRequest(const std::string&,
                                                                            const std::string&,
                                                                            const std::string&,
                                                                            std::stop_token) {
    throw serviceUnavailable();
}

DocsSettings UnavailableAccountService::docsSettings(std::stop_token) {
    throw serviceUnavailable();
}

DocsSettings UnavailableAccountService::setDocsLocation(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

} // namespace KeloAPIKit
