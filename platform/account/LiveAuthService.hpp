#pragma once

#include "platform/account/AuthService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// AuthService over the platform's HTTP API through the back end's client. The sign-in
/// requests (password, sign-up, authenticator code, password reset, username check, passkey
/// sign-in) go out without the bearer token and are never repeated after a 401; every other
/// call is authorised. Every pair an answer carries is stored before the call returns, the
/// store's result recorded in the client's save log. Holds nothing but the client: any thread.
class LiveAuthService final : public LiveService<AuthService> {
public:
    using LiveService::LiveService;

    LoginOutcome login(const std::string& email, const std::string& password, std::stop_token stop = {}) override;
    KeloTokens registerAccount(const std::string& email, const std::string& password, const std::string& username,
                               const std::string& displayName, std::stop_token stop = {}) override;
    KeloTokens verifyTOTP(const std::string& mfaToken, const std::string& code, std::stop_token stop = {}) override;
    void requestPasswordReset(const std::string& email, std::stop_token stop = {}) override;
    UsernameAvailability checkUsername(const std::string& username, std::stop_token stop = {}) override;
    UserProfile me(std::stop_token stop = {}) override;
    std::vector<Workspace> workspaces(std::stop_token stop = {}) override;
    SwitchedWorkspace switchWorkspace(const std::string& workspaceId, std::stop_token stop = {}) override;
    void renameWorkspace(const std::string& workspaceId, const std::string& name, std::stop_token stop = {}) override;

    void signOut() override;
    bool hasStoredSession() override;
    std::optional<KeloTokens> storedTokens() override;
    KeloTokens refresh(std::stop_token stop = {}) override;
    void saveTokens(const KeloTokens& tokens) override;
    std::optional<CredentialSaveResult> lastCredentialSave() override;
    std::shared_ptr<HTTPCookieJar> cookieJar() override;
    std::optional<std::filesystem::path> credentialFile() override;
    bool credentialClearPending() override;

    PasskeyLoginChallenge startPasskeyLogin(std::stop_token stop = {}) override;
    KeloTokens finishPasskeyLogin(const PasskeyAssertionPayload& assertion, std::stop_token stop = {}) override;
    PasskeyRegistrationChallenge startPasskeyRegistration(std::stop_token stop = {}) override;
    void finishPasskeyRegistration(const PasskeyAttestationPayload& attestation, const std::optional<std::string>& nickname,
                                   std::stop_token stop = {}) override;
    TOTPEnrollment startTOTPEnrollment(std::stop_token stop = {}) override;
    void verifyTOTPEnrollment(const std::string& code, std::stop_token stop = {}) override;

    ConsentStatus consentStatus(std::stop_token stop = {}) override;
    void acceptConsent(std::stop_token stop = {}) override;
    void declineConsent(std::stop_token stop = {}) override;
};

} // namespace KeloAPIKit
