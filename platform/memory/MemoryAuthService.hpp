#pragma once

#include "platform/account/AuthService.hpp"
#include "platform/foundation/CredentialSaveLog.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"

#include <memory>
#include <string_view>

namespace KeloAPIKit {

/// Sign-in against the demo seed: the seeded accounts, the seed's authenticator code, passkey
/// ceremonies with one fixed challenge and an enrolment with one fixed secret. Token pairs come
/// from the state's counter and go to the back end's credential store, with each save's result
/// in its save log, so every gated in-memory service opens after a sign-in and closes after a
/// sign-out. Announces nothing.
///
/// Texts are compared as given, never trimmed or normalised in place: e-mails without regard
/// to letter case, passwords, codes and ids exactly, and in both cases canonically equivalent
/// Unicode spellings count as equal. Stop tokens are not consulted: no call waits.
/// A small value over shared parts: any thread.
class MemoryAuthService final : public AuthService {
public:
    MemoryAuthService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials,
                      std::shared_ptr<CredentialSaveLog> saveLog);

    /// The host the passkey ceremonies name as relying party.
    static constexpr std::string_view relyingParty = "kelo.app";
    /// The shared secret every authenticator enrolment hands out, base32.
    static constexpr std::string_view enrolmentSecret = "QRMNTG4ZWALK6UCE";
    /// The version of the terms and of the privacy policy the consent refers to.
    static constexpr std::string_view consentVersion = "2026-07-06";
    /// The challenge both passkey ceremonies hand out: URL-safe Base64 of
    /// "memory-backend-challenge" without padding. Made once; any thread.
    static const std::string& passkeyChallenge();

    /// Throws KeloError::rejected(401, "invalid_credentials") when no seeded account has the
    /// e-mail (any letter case) with exactly this password; a later account with the same
    /// e-mail is still tried. Never asks for a second factor or a claim.
    LoginOutcome login(const std::string& email, const std::string& password, std::stop_token stop = {}) override;
    /// Signs in whatever is given; no account is added.
    KeloTokens registerAccount(const std::string& email, const std::string& password, const std::string& username,
                               const std::string& displayName, std::stop_token stop = {}) override;
    /// Checks only the code against the seed's: KeloError::rejected(401, "invalid_code").
    KeloTokens verifyTOTP(const std::string& mfaToken, const std::string& code, std::stop_token stop = {}) override;
    void requestPasswordReset(const std::string& email, std::stop_token stop = {}) override;
    /// Available from three characters (grapheme clusters) on, else "too_short".
    UsernameAvailability checkUsername(const std::string& username, std::stop_token stop = {}) override;
    UserProfile me(std::stop_token stop = {}) override;
    std::vector<Workspace> workspaces(std::stop_token stop = {}) override;
    /// KeloError::rejected(404, "not_found") for an id no seeded workspace has.
    SwitchedWorkspace switchWorkspace(const std::string& workspaceId, std::stop_token stop = {}) override;
    /// Renames every workspace with the id; an unknown id changes nothing.
    void renameWorkspace(const std::string& workspaceId, const std::string& name, std::stop_token stop = {}) override;

    /// Clears the credential store and nothing else: the state and the save log stay as they
    /// are, so the next sign-in finds the workspace and consent chosen before.
    void signOut() override;
    bool hasStoredSession() override;
    std::optional<KeloTokens> storedTokens() override;
    /// A new pair whenever one is stored, whatever its refresh token; KeloError::unauthorized
    /// when none is.
    KeloTokens refresh(std::stop_token stop = {}) override;
    void saveTokens(const KeloTokens& tokens) override;
    std::optional<CredentialSaveResult> lastCredentialSave() override;
    /// Always nullptr: no cookies here.
    std::shared_ptr<HTTPCookieJar> cookieJar() override;

    PasskeyLoginChallenge startPasskeyLogin(std::stop_token stop = {}) override;
    /// Any assertion with a credential id and a signature signs in; otherwise
    /// KeloError::rejected(401, "invalid_assertion").
    KeloTokens finishPasskeyLogin(const PasskeyAssertionPayload& assertion, std::stop_token stop = {}) override;
    PasskeyRegistrationChallenge startPasskeyRegistration(std::stop_token stop = {}) override;
    /// Keeps the nickname ("" without one); KeloError::rejected(400, "invalid_attestation")
    /// without a credential id or an attestation object.
    void finishPasskeyRegistration(const PasskeyAttestationPayload& attestation,
                                   const std::optional<std::string>& nickname, std::stop_token stop = {}) override;
    /// The same secret every time; nothing is stored.
    TOTPEnrollment startTOTPEnrollment(std::stop_token stop = {}) override;
    /// Compares with the seed's code, not with one derived from the secret.
    void verifyTOTPEnrollment(const std::string& code, std::stop_token stop = {}) override;

    ConsentStatus consentStatus(std::stop_token stop = {}) override;
    void acceptConsent(std::stop_token stop = {}) override;
    /// Changes nothing.
    void declineConsent(std::stop_token stop = {}) override;

private:
    // Mints a pair on the state, stores it and records the store's answer; a failed save is
    // only recorded.
    KeloTokens issueTokens();

    std::shared_ptr<MemoryState> state_;
    std::shared_ptr<CredentialStore> credentials_;
    std::shared_ptr<CredentialSaveLog> saveLog_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
