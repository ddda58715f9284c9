#pragma once

#include "platform/account/ConsentStatus.hpp"
#include "platform/account/LoginOutcome.hpp"
#include "platform/account/PasskeyAssertionPayload.hpp"
#include "platform/account/PasskeyAttestationPayload.hpp"
#include "platform/account/PasskeyLoginChallenge.hpp"
#include "platform/account/PasskeyRegistrationChallenge.hpp"
#include "platform/account/SwitchedWorkspace.hpp"
#include "platform/account/TOTPEnrollment.hpp"
#include "platform/account/UserProfile.hpp"
#include "platform/account/UsernameAvailability.hpp"
#include "platform/account/Workspace.hpp"
#include "platform/foundation/CredentialSaveResult.hpp"
#include "platform/foundation/KeloTokens.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

class HTTPCookieJar;

/// The platform's sign-in service: password, sign-up and authenticator-code sign-in, password
/// reset, the username check, the user and the workspace list, the stored token pair, passkeys,
/// authenticator enrolment and the terms consent.
///
/// Held as std::shared_ptr; any thread. The blocking calls throw KeloError (a stop request ends
/// one with KeloError::transport("cancelled")); the local calls (signOut, hasStoredSession,
/// storedTokens, saveTokens, lastCredentialSave, cookieJar) reach no server and never throw.
/// Every call that answers with a token pair has stored it before returning; whether the store
/// took it is lastCredentialSave(), never an error.
class AuthService {
public:
    virtual ~AuthService() = default;

    virtual LoginOutcome login(const std::string& email, const std::string& password, std::stop_token stop = {}) = 0;
    /// Signs up with the terms accepted; a display name of only white space is not sent.
    virtual KeloTokens registerAccount(const std::string& email, const std::string& password,
                                       const std::string& username, const std::string& displayName,
                                       std::stop_token stop = {}) = 0;
    /// The second step after LoginOutcome::mfaRequired: its token and the code as typed.
    virtual KeloTokens verifyTOTP(const std::string& mfaToken, const std::string& code, std::stop_token stop = {}) = 0;
    virtual void requestPasswordReset(const std::string& email, std::stop_token stop = {}) = 0;
    virtual UsernameAvailability checkUsername(const std::string& username, std::stop_token stop = {}) = 0;
    virtual UserProfile me(std::stop_token stop = {}) = 0;
    virtual std::vector<Workspace> workspaces(std::stop_token stop = {}) = 0;
    /// Makes the workspace current on the server; the stored tokens stay as they are.
    virtual SwitchedWorkspace switchWorkspace(const std::string& workspaceId, std::stop_token stop = {}) = 0;
    virtual void renameWorkspace(const std::string& workspaceId, const std::string& name, std::stop_token stop = {}) = 0;

    /// Forgets the stored pair, the last save result and the cookies; tells no server.
    virtual void signOut() = 0;
    virtual bool hasStoredSession() = 0;
    virtual std::optional<KeloTokens> storedTokens() = 0;
    /// Renews the stored pair and stores the new one; throws KeloError::unauthorized without a
    /// request when none is stored. A refusal is thrown as it came, with the store untouched.
    virtual KeloTokens refresh(std::stop_token stop = {}) = 0;
    virtual void saveTokens(const KeloTokens& tokens) = 0;
    /// The result of the last token save; nullopt before the first and after signOut.
    virtual std::optional<CredentialSaveResult> lastCredentialSave() = 0;
    /// The cookie store of the sign-in requests; nullptr when there is none.
    virtual std::shared_ptr<HTTPCookieJar> cookieJar() = 0;
    /// The plain file the stored pair is kept in (CredentialStore::plainFile), so the user can
    /// be told; nullopt when it is kept in a keyring or in memory. Local, never throws.
    virtual std::optional<std::filesystem::path> credentialFile() { return std::nullopt; }
    /// True after a signOut that could not clear a locked keyring (CredentialStore::clearPending).
    /// Local, never throws.
    virtual bool credentialClearPending() { return false; }

    virtual PasskeyLoginChallenge startPasskeyLogin(std::stop_token stop = {}) = 0;
    virtual KeloTokens finishPasskeyLogin(const PasskeyAssertionPayload& assertion, std::stop_token stop = {}) = 0;
    virtual PasskeyRegistrationChallenge startPasskeyRegistration(std::stop_token stop = {}) = 0;
    /// An empty or absent nickname is not sent.
    virtual void finishPasskeyRegistration(const PasskeyAttestationPayload& attestation,
                                           const std::optional<std::string>& nickname, std::stop_token stop = {}) = 0;
    virtual TOTPEnrollment startTOTPEnrollment(std::stop_token stop = {}) = 0;
    virtual void verifyTOTPEnrollment(const std::string& code, std::stop_token stop = {}) = 0;

    virtual ConsentStatus consentStatus(std::stop_token stop = {}) = 0;
    virtual void acceptConsent(std::stop_token stop = {}) = 0;
    virtual void declineConsent(std::stop_token stop = {}) = 0;
};

} // namespace KeloAPIKit
