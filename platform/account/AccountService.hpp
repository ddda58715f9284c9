#pragma once

#include "platform/account/AccountProfile.hpp"
#include "platform/account/DocsSettings.hpp"
#include "platform/account/SupportRequest.hpp"
#include "platform/account/ThemePreference.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The platform's per-user settings: profile, theme, profile edits, support requests and where
/// new documents go. Held as std::shared_ptr; any thread. Every call blocks and throws KeloError;
/// a value the service refuses itself (an unknown theme, a location with white space) is
/// refused before any request.
class AccountService {
public:
    virtual ~AccountService() = default;

    virtual AccountProfile profile(std::stop_token stop = {}) = 0;
    virtual ThemePreference theme(std::stop_token stop = {}) = 0;
    /// Throws KeloError::rejected(400, "invalid_preference") for anything but ThemePreference::accepted.
    virtual void setTheme(const std::string& preference, std::stop_token stop = {}) = 0;
    /// Sends only what is given, as given.
    virtual void updateProfile(const std::optional<std::string>& username, const std::optional<std::string>& displayName,
                               std::stop_token stop = {}) = 0;
    /// The account's support requests, the new one included.
    virtual std::vector<SupportRequest> submitSupportRequest(const std::string& subject, const std::string& category,
                                                             const std::string& message, std::stop_token stop = {}) = 0;
    /// Refused by default with rejected(501, "docs_settings_unavailable"), nothing sent.
    virtual DocsSettings docsSettings(std::stop_token stop = {});
    /// Throws KeloError::rejected(400, "invalid_location") for a location DocsSettings::checkLocation refuses.
    /// Refused by default with rejected(501, "docs_settings_unavailable"), nothing sent.
    virtual DocsSettings setDocsLocation(const std::string& location, std::stop_token stop = {});
};

} // namespace KeloAPIKit
