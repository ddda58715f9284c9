#pragma once

#include "platform/account/AccountService.hpp"

namespace KeloAPIKit {

/// Account settings for a back end without them: every call throws KeloError::http(404) at
/// once, whatever its arguments, and nothing is sent. Stateless; any thread.
class UnavailableAccountService final : public AccountService {
public:
    AccountProfile profile(std::stop_token stop) override;
    ThemePreference theme(std::stop_token stop) override;
    void setTheme(const std::string& preference, std::stop_token stop) override;
    void updateProfile(const std::optional<std::string>& username,
                       const std::optional<std::string>& displayName, std::stop_token stop) override;
    std::vector<SupportRequest> submitSupportRequest(const std::string& subject, const std::string& category,
                                                     const std::string& message,
                                                     std::stop_token stop) override;
    DocsSettings docsSettings(std::stop_token stop) override;
    DocsSettings setDocsLocation(const std::string& location, std::stop_token stop) override;
};

} // namespace KeloAPIKit
