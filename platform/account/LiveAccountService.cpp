/*
 * Carries out each account operation as one blocking request through the client, decoding answers
 * straight into record types and building small JSON bodies for writes. The theme and the document
 * location are checked before their requests are built. Nothing is kept between calls, and each
 * one hands its stop token on to the client.
 */
#include "platform/account/LiveAccountService.hpp"

#include "platform/account/SupportEnvelope.hpp"

namespace KeloAPIKit {

AccountProfile LiveAccountService::profile(std::stop_token stop) {
    return client_->get<AccountProfile>("/api/account", {}, stop);
}

ThemePreference LiveAccountService::theme(std::stop_token stop) {
    return client_->get<ThemePreference>("/api/me/theme", {}, stop);
}

void LiveAccountService::setTheme(const std::string& preference, std::stop_token stop) {
    ThemePreference::checkAccepted(preference);
    static_cast<void>(client_->send<EmptyResponse>("POST", "/api/me/theme", {},
                                                   JSONValue::object({{"preference", preference}}), true, true, stop));
}

void LiveAccountService::updateProfile(const std::optional<std::string>& username,
                                       const std::optional<std::string>& displayName, std::stop_token stop) {
    JSONValue::Object body;
    // An absent value is left out of the body, not sent as null, while an empty string is sent as
    // it is. With only a display name "Ann" the body is {"display_name": "Ann"}.
    if (username) body.emplace("username", *username);
    if (displayName) body.emplace("display_name", *displayName);
    static_cast<void>(client_->send<EmptyResponse>("POST", "/api/me/profile", {}, JSONValue(std::move(body)), true, true, stop));
}

std::vector<SupportRequest> LiveAccountService::submitSupportRequest(const std::string& subject, const std::string& category,
                                                                     const std::string& message, std::stop_token stop) {
    return client_
        ->send<SupportEnvelope>("POST", "/api/support", {},
                                JSONValue::object({{"subject", subject}, {"category", category}, {"message", message}}), true,
                                true, stop)
        .requests;
}

DocsSettings LiveAccountService::docsSettings(std::stop_token stop) {
    return client_->get<DocsSettings>("/api/me/settings/docs", {}, stop);
}

DocsSettings LiveAccountService::setDocsLocation(const std::string& location, std::stop_token stop) {
    // "inbox" passes, while "" and "my docs" throw here and no request is made.
    DocsSettings::checkLocation(location);
    // The result is what the server answered, not the location sent; an answer without
    // "new_location" reads as "current".
    return client_->send<DocsSettings>("PUT", "/api/me/settings/docs", {}, JSONValue::object({{"new_location", location}}),
                                       true, true, stop);
}

} // namespace KeloAPIKit
