#pragma once

#include "platform/account/AccountService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// AccountService over the platform's HTTP API: every call authorised through the back end's
/// client, values the service refuses itself refused before any request. Holds nothing but the
/// client: any thread.
class LiveAccountService final : public LiveService<AccountService> {
public:
    using LiveService::LiveService;

    AccountProfile profile(std::stop_token stop = {}) override;
    ThemePreference theme(std::stop_token stop = {}) override;
    void setTheme(const std::string& preference, std::stop_token stop = {}) override;
    void updateProfile(const std::optional<std::string>& username, const std::optional<std::string>& displayName,
                       std::stop_token stop = {}) override;
    std::vector<SupportRequest> submitSupportRequest(const std::string& subject, const std::string& category,
                                                     const std::string& message, std::stop_token stop = {}) override;
    DocsSettings docsSettings(std::stop_token stop = {}) override;
    DocsSettings setDocsLocation(const std::string& location, std::stop_token stop = {}) override;
};

} // namespace KeloAPIKit
