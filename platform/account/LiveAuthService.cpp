/*
 * Turns each account and session call into one request through the shared `client_`, which also
 * owns the credential store, the save log and the cookie jar. A sign-in call sends its body with
 * the `publicCall` flags, and a token pair in the answer is saved before it is returned, so that
 * later authorised calls can find it in the store. Calls for a signed-in user use `get` or pass
 * `authorised`. The session methods send no sign-in data: they read, replace or clear what the
 * client holds, and `refresh` exchanges the stored refresh token.
 */
#include "platform/account/LiveAuthService.hpp"

#include "platform/account/AccountText.hpp"
#include "platform/account/PasskeyRegisterFinishBody.hpp"
#include "platform/account/WorkspacesEnvelope.hpp"
#include "platform/foundation/LiveRoutes.hpp"

namespace KeloAPIKit {
namespace {

// The password-reset answer; whether a mail went out is not the caller's business.
struct Sent {
    // Optional, so an answer without the key still decodes; `requestPasswordReset` drops the value
    // either way.
    std::optional<bool> sent;
    static constexpr auto fields() { return std::tuple{Support::Field{"sent", &Sent::sent}}; }
};

// The two kinds of request: a sign-in request carries no bearer token and is never repeated,
// so a 401 reaches the caller as the server's refusal.
constexpr bool publicCall = false;
// Passed for both flags of `send` and for the single flag of `sendNoContent`.
constexpr bool authorised = true;

} // namespace

// First step of a password sign-in. An outcome that wants an authenticator code is continued with
// `verifyTOTP`, using the token the outcome carries.
LoginOutcome LiveAuthService::login(const std::string& email, const std::string& password, std::stop_token stop) {
    auto outcome = client_->send<LoginOutcome>("POST", "/api/auth/login-simple", {},
                                               JSONValue::object({{"email", email}, {"password", password}}), publicCall,
                                               publicCall, stop);
    // `tokens()` is null when a code or a claim is wanted, so those two outcomes leave the store
    // as it was.
    if (const KeloTokens* tokens = outcome.tokens()) client_->saveTokens(*tokens);
    return outcome;
}

// Signs the new account in at once: the answer is a token pair, saved like that of a login.
KeloTokens LiveAuthService::registerAccount(const std::string& email, const std::string& password,
                                            const std::string& username, const std::string& displayName,
                                            std::stop_token stop) {
    // Built as a plain object rather than in the call, because "display_name" is added only under
    // a condition.
    JSONValue::Object body{{"email", email},
                           {"password", password},
                           {"username", username},
                           {"accept_terms", true},
                           {"surface", "macos"}};
    // The name is tested after trimming, so one made of blanks alone leaves the key out instead of
    // sending an empty text. The other values go out as they were given.
    if (const auto name = AccountText::trimmed(displayName); !name.empty()) body.emplace("display_name", name);
    auto tokens = client_->send<KeloTokens>("POST", "/api/auth/register-simple", {}, JSONValue(std::move(body)), publicCall,
                                            publicCall, stop);
    client_->saveTokens(tokens);
    return tokens;
}

// Second step of a sign-in that wanted a code. `mfaToken` is the one from the login outcome and
// ties the code to that attempt, as the request carries no bearer token.
KeloTokens LiveAuthService::verifyTOTP(const std::string& mfaToken, const std::string& code, std::stop_token stop) {
    auto tokens = client_->send<KeloTokens>("POST", "/api/auth/totp/verify", {},
                                            JSONValue::object({{"mfa_token", mfaToken}, {"code", code}}), publicCall,
                                            publicCall, stop);
    client_->saveTokens(tokens);
    return tokens;
}

void LiveAuthService::requestPasswordReset(const std::string& email, std::stop_token stop) {
    // The cast marks the answer as dropped on purpose. An error thrown by `send` still reaches the
    // caller.
    static_cast<void>(client_->send<Sent>("POST", "/api/auth/reset-request", {}, JSONValue::object({{"email", email}}),
                                          publicCall, publicCall, stop));
}

// Uses `send` although it is a GET, so that the public flags can be passed: the check is made
// before an account exists. The name travels as a query parameter and there is no body.
UsernameAvailability LiveAuthService::checkUsername(const std::string& username, std::stop_token stop) {
    return client_->send<UsernameAvailability>("GET", "/api/auth/username-available", {{"username", username}},
                                               std::nullopt, publicCall, publicCall, stop);
}

UserProfile LiveAuthService::me(std::stop_token stop) {
    return client_->get<UserProfile>("/api/me", {}, stop);
}

std::vector<Workspace> LiveAuthService::workspaces(std::stop_token stop) {
    // The envelope serves the decoding alone; callers get the list inside it.
    return client_->get<WorkspacesEnvelope>("/api/me/workspaces", {}, stop).workspaces;
}

// The id goes in the body here, while `renameWorkspace` puts it in the path.
SwitchedWorkspace LiveAuthService::switchWorkspace(const std::string& workspaceId, std::stop_token stop) {
    return client_->send<SwitchedWorkspace>("POST", "/api/me/workspace", {}, JSONValue::object({{"id", workspaceId}}),
                                            authorised, authorised, stop);
}

void LiveAuthService::renameWorkspace(const std::string& workspaceId, const std::string& name, std::stop_token stop) {
    // The id is a path segment, so the path is built by `resourcePath`; its last argument is empty
    // because nothing follows the id.
    client_->sendNoContent("PATCH", resourcePath("/api/workspaces/", workspaceId, ""), {},
                           JSONValue::object({{"name", name}}), authorised, stop);
}

// Clears the session state held by the client: the stored pair, the record of the last save and
// the cookies. All three belong to the session that ends, and one left behind would be seen by the
// next sign-in.
void LiveAuthService::signOut() {
    client_->credentials()->clear();
    client_->credentialSaveLog().reset();
    // The client may have no cookie jar, hence the test before use.
    if (const auto& jar = client_->authCookieJar()) jar->removeAll();
}

// Only a pair the client's own server issued counts: one from another server is neither used
// nor refreshed here.
bool LiveAuthService::hasStoredSession() {
    return client_->storedTokens().has_value();
}

std::optional<KeloTokens> LiveAuthService::storedTokens() {
    return client_->storedTokens();
}

KeloTokens LiveAuthService::refresh(std::stop_token stop) {
    // Straight to the exchange, past the refresh gate: a refusal here is the session's to
    // handle, so it neither clears the store nor announces an expiry.
    const auto stored = client_->storedTokens();
    // With no pair to exchange nothing is sent, and the caller gets the unauthorised error
    // directly.
    if (!stored) throw KeloError::unauthorized();
    return client_->refreshTokens(stored->refreshToken, stop);
}

// For a pair the caller already holds; it takes the same path into the store as the pairs saved by
// the sign-in methods here.
void LiveAuthService::saveTokens(const KeloTokens& tokens) {
    client_->saveTokens(tokens);
}

// Reads the log that `signOut` resets.
std::optional<CredentialSaveResult> LiveAuthService::lastCredentialSave() {
    return client_->credentialSaveLog().value();
}

// Null when the client has no jar; `signOut` makes the same test.
std::shared_ptr<HTTPCookieJar> LiveAuthService::cookieJar() {
    return client_->authCookieJar();
}

std::optional<std::filesystem::path> LiveAuthService::credentialFile() {
    return client_->credentials()->plainFile();
}

bool LiveAuthService::credentialClearPending() {
    return client_->credentials()->clearPending();
}

// No body and no user name are sent. The challenge returned must be signed by the authenticator
// and sent back through `finishPasskeyLogin`.
PasskeyLoginChallenge LiveAuthService::startPasskeyLogin(std::stop_token stop) {
    return client_->send<PasskeyLoginChallenge>("POST", "/api/auth/passkey/login/start", {}, std::nullopt, publicCall,
                                                publicCall, stop);
}

// Ends the sign-in begun by `startPasskeyLogin`; the pair is saved before it is returned.
KeloTokens LiveAuthService::finishPasskeyLogin(const PasskeyAssertionPayload& assertion, std::stop_token stop) {
    auto tokens = client_->sendEncodable<KeloTokens>("POST", "/api/auth/passkey/login/finish", {}, assertion, publicCall,
                                                     publicCall, stop);
    client_->saveTokens(tokens);
    return tokens;
}

// Unlike the passkey sign-in, this needs a session, because the new passkey is added to the
// signed-in account.
PasskeyRegistrationChallenge LiveAuthService::startPasskeyRegistration(std::stop_token stop) {
    return client_->send<PasskeyRegistrationChallenge>("POST", "/api/auth/passkey/register/start", {}, std::nullopt,
                                                       authorised, authorised, stop);
}

void LiveAuthService::finishPasskeyRegistration(const PasskeyAttestationPayload& attestation,
                                                const std::optional<std::string>& nickname, std::stop_token stop) {
    // The body object turns an empty nickname into none, so the caller may pass the text of an
    // input field as it is. The answer holds nothing to return, and a refusal arrives as an
    // exception.
    static_cast<void>(client_->sendEncodable<EmptyResponse>("POST", "/api/auth/passkey/register/finish", {},
                                                            PasskeyRegisterFinishBody(attestation, nickname), authorised,
                                                            authorised, stop));
}

TOTPEnrollment LiveAuthService::startTOTPEnrollment(std::stop_token stop) {
    return client_->send<TOTPEnrollment>("POST", "/api/auth/totp/enroll/start", {}, std::nullopt, authorised, authorised,
                                         stop);
}

// Confirms the enrolment begun by `startTOTPEnrollment`. It differs from `verifyTOTP` in that the
// session already exists: the bearer token names the account, the code is sent alone and no token
// pair comes back.
void LiveAuthService::verifyTOTPEnrollment(const std::string& code, std::stop_token stop) {
    client_->sendNoContent("POST", "/api/auth/totp/enroll/verify", {}, JSONValue::object({{"code", code}}), authorised, stop);
}

ConsentStatus LiveAuthService::consentStatus(std::stop_token stop) {
    return client_->get<ConsentStatus>("/api/account/consent", {}, stop);
}

// Accepting and declining are separate routes without a body, so the path alone carries the
// decision.
void LiveAuthService::acceptConsent(std::stop_token stop) {
    client_->sendNoContent("POST", "/api/account/consent/accept", {}, std::nullopt, authorised, stop);
}

void LiveAuthService::declineConsent(std::stop_token stop) {
    client_->sendNoContent("POST", "/api/account/consent/decline", {}, std::nullopt, authorised, stop);
}

} // namespace KeloAPIKit
