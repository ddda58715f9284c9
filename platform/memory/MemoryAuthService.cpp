/*
 * Checks what a caller presents against the seed and sends each successful sign-in through
 * issueTokens, which mints, saves and records a token pair. Calls made for a signed-in user begin
 * with gate_.check(), so without a stored pair they throw before the state is read or changed. The
 * sign-in, username and password reset calls skip that check, since no pair need exist yet.
 * Identifiers, passwords and codes are compared through sameText, while state is read and written
 * through withSeed and withRuntime callbacks.
 */
#include "platform/memory/MemoryAuthService.hpp"

#include "platform/account/Base64URL.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryAccountService.hpp"
#include "support/text/Text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace KeloAPIKit {

namespace {

// Shared by the login and the registration ceremony, like the timeout of one minute below.
constexpr std::string_view userVerification = "preferred";
constexpr std::int64_t ceremonyTimeoutMilliseconds = 60000;

// The canonical decomposition of well-formed UTF-8, optionally case-folded in between
// (NFD(fold(NFD(x))): equal keys mean canonically equivalent, caselessly so when folded).
// Ill-formed text has no key: it equals only the same bytes, so two different broken
// passwords never meet in the same replacement character.
std::optional<icu::UnicodeString> comparisonKey(std::string_view utf8, bool folded) {
    if (!Support::Text::isValidUTF8(utf8)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it is never deleted here.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString key =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size()))),
                       status);
    // Folding can leave text that is no longer decomposed, hence the second pass. Folded, "É"
    // (U+00C9) becomes E + U+0301, then e + U+0301, which is also the key of "é" (U+00E9). ICU
    // calls do nothing once status holds a failure, so one check after both passes is enough.
    if (folded) key = nfd->normalize(key.foldCase(), status);
    if (U_FAILURE(status)) return std::nullopt;
    return key;
}

bool sameText(std::string_view a, std::string_view b, bool ignoringCase = false) {
    // Equal bytes settle it without ICU, and this is the only way ill-formed text can match, since
    // it gets no key below.
    if (a == b) return true;
    const auto keyA = comparisonKey(a, ignoringCase);
    const auto keyB = comparisonKey(b, ignoringCase);
    return keyA && keyB && *keyA == *keyB;
}

} // namespace

// gate_ is built from the member credentials_, because the parameter has been moved from by then.
// This relies on credentials_ being declared before gate_ in the class.
MemoryAuthService::MemoryAuthService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials,
                                     std::shared_ptr<CredentialSaveLog> saveLog)
    : state_(std::move(state)), credentials_(std::move(credentials)), saveLog_(std::move(saveLog)),
      gate_(credentials_) {}

const std::string& MemoryAuthService::passkeyChallenge() {
    // The 24 bytes of text encode to exactly 32 characters. The returned reference stays valid
    // until the program ends.
    static const std::string challenge = Base64URL::encode("memory-backend-challenge");
    return challenge;
}

// The pair is returned whether or not the save worked, so only lastCredentialSave tells a caller
// that the store failed to take it.
KeloTokens MemoryAuthService::issueTokens() {
    KeloTokens tokens = state_->mintTokens();
    saveLog_->record(credentials_->saveReportingResult(tokens));
    return tokens;
}

LoginOutcome MemoryAuthService::login(const std::string& email, const std::string& password, std::stop_token) {
    // The accounts are copied out, so issueTokens goes back to the state only after the withSeed
    // callback has ended.
    const auto accounts = state_->withSeed([](const MemorySeed& seed) { return seed.accounts; });
    for (const MemorySeed::Account& account : accounts) {
        if (sameText(account.email, email, true) && sameText(account.password, password)) {
            return LoginOutcome::authenticated(issueTokens());
        }
    }
    // Reached for an unknown e-mail and for a wrong password alike, so the answer does not tell
    // which it was.
    throw KeloError::rejected(401, "invalid_credentials");
}

KeloTokens MemoryAuthService::registerAccount(const std::string&, const std::string&, const std::string&,
                                              const std::string&, std::stop_token) {
    return issueTokens();
}

KeloTokens MemoryAuthService::verifyTOTP(const std::string&, const std::string& code, std::stop_token) {
    const std::string expected = state_->withSeed([](const MemorySeed& seed) { return seed.totpCode; });
    if (!sameText(code, expected)) throw KeloError::rejected(401, "invalid_code");
    return issueTokens();
}

// Accepts any address and does nothing, so a caller cannot learn from it whether an account
// exists.
void MemoryAuthService::requestPasswordReset(const std::string&, std::stop_token) {}

UsernameAvailability MemoryAuthService::checkUsername(const std::string& username, std::stop_token) {
    // Only the length decides; no name is looked up in the state. "ab" with a combining accent on
    // the b is three code points but two clusters, hence "too_short".
    if (Support::Text::graphemeCount(username) >= MemoryAccountService::shortestUsername)
        return UsernameAvailability{true, std::nullopt};
    return UsernameAvailability{false, "too_short"};
}

UserProfile MemoryAuthService::me(std::stop_token) {
    gate_.check();
    return state_->currentProfile();
}

std::vector<Workspace> MemoryAuthService::workspaces(std::stop_token) {
    gate_.check();
    // The list is a copy: a later rename does not show in one already handed out.
    return state_->withSeed([](const MemorySeed& seed) { return seed.workspaces; });
}

SwitchedWorkspace MemoryAuthService::switchWorkspace(const std::string& workspaceId, std::stop_token) {
    gate_.check();
    // The id as seeded, so a canonically equivalent spelling switches to the same workspace;
    // ids never change, so the switch below finds it again.
    const auto seededId = state_->withSeed([&](const MemorySeed& seed) -> std::optional<std::string> {
        for (const Workspace& workspace : seed.workspaces) {
            if (sameText(workspace.id, workspaceId)) return workspace.id;
        }
        return std::nullopt;
    });
    // An id missing from the seed and a switch that finds nothing both end as an empty optional,
    // so one check refuses both.
    const auto workspace = seededId ? state_->switchWorkspace(*seededId) : std::nullopt;
    if (!workspace) throw KeloError::rejected(404, "not_found");
    return SwitchedWorkspace{workspace->id, workspace->name, workspace->color, workspace->imageUrl};
}

void MemoryAuthService::renameWorkspace(const std::string& workspaceId, const std::string& name, std::stop_token) {
    gate_.check();
    state_->withSeed([&](MemorySeed& seed) {
        for (Workspace& workspace : seed.workspaces) {
            // The name is stored as given, even when empty.
            if (sameText(workspace.id, workspaceId)) workspace.name = name;
        }
    });
}

void MemoryAuthService::signOut() { credentials_->clear(); }

// Tells only that a pair is stored, not whether it has expired.
bool MemoryAuthService::hasStoredSession() { return credentials_->load().has_value(); }

std::optional<KeloTokens> MemoryAuthService::storedTokens() { return credentials_->load(); }

KeloTokens MemoryAuthService::refresh(std::stop_token) {
    // The check must come first: issuing fills the store, after which a signed-out caller would
    // pass it.
    gate_.check();
    return issueTokens();
}

void MemoryAuthService::saveTokens(const KeloTokens& tokens) {
    saveLog_->record(credentials_->saveReportingResult(tokens));
}

std::optional<CredentialSaveResult> MemoryAuthService::lastCredentialSave() { return saveLog_->value(); }

std::shared_ptr<HTTPCookieJar> MemoryAuthService::cookieJar() { return nullptr; }

PasskeyLoginChallenge MemoryAuthService::startPasskeyLogin(std::stop_token) {
    PasskeyLoginChallenge challenge;
    challenge.challenge = passkeyChallenge();
    challenge.rpId = std::string(relyingParty);
    // Makes the list present but empty, which in WebAuthn leaves the choice among discoverable
    // passkeys to the authenticator.
    challenge.allowCredentials.emplace();
    challenge.userVerification = std::string(userVerification);
    challenge.timeout = ceremonyTimeoutMilliseconds;
    return challenge;
}

KeloTokens MemoryAuthService::finishPasskeyLogin(const PasskeyAssertionPayload& assertion, std::stop_token) {
    if (assertion.credentialId.empty() || assertion.signature.empty()) {
        throw KeloError::rejected(401, "invalid_assertion");
    }
    return issueTokens();
}

PasskeyRegistrationChallenge MemoryAuthService::startPasskeyRegistration(std::stop_token) {
    gate_.check();
    const UserProfile profile = state_->currentProfile();
    PasskeyRegistrationChallenge challenge;
    challenge.challenge = passkeyChallenge();
    challenge.rpId = std::string(relyingParty);
    // WebAuthn treats the user id as bytes, so the text id travels as URL-safe Base64.
    challenge.userId = Base64URL::encode(profile.userId);
    // The e-mail stands in only for an absent username; one that is present but empty is used as
    // it is.
    challenge.userName = profile.username.value_or(profile.email);
    challenge.userDisplayName = profile.displayName;
    // Empty because enrolment keeps nicknames and no credential ids, so there is nothing to
    // exclude.
    challenge.excludeCredentials.emplace();
    challenge.userVerification = std::string(userVerification);
    challenge.timeout = ceremonyTimeoutMilliseconds;
    return challenge;
}

void MemoryAuthService::finishPasskeyRegistration(const PasskeyAttestationPayload& attestation,
                                                  const std::optional<std::string>& nickname, std::stop_token) {
    gate_.check();
    if (attestation.credentialId.empty() || attestation.attestationObject.empty()) {
        throw KeloError::rejected(400, "invalid_attestation");
    }
    // Each call appends, so enrolling the same passkey twice leaves two entries.
    // finishPasskeyLogin does not consult this list.
    state_->withRuntime(
        [&](MemoryState::Runtime& runtime) { runtime.enrolledPasskeys.push_back(nickname.value_or("")); });
}

TOTPEnrollment MemoryAuthService::startTOTPEnrollment(std::stop_token) {
    gate_.check();
    const std::string email = state_->withSeed([](const MemorySeed& seed) { return seed.profile.email; });
    // The e-mail goes into the label as stored, unescaped, as the platform writes it.
    return TOTPEnrollment{std::string(enrolmentSecret), "otpauth://totp/Orbelle:" + email + "?secret=" +
                                                            std::string(enrolmentSecret) + "&issuer=Orbelle"};
}

// Returning without a throw is the whole success answer; the state is not changed.
void MemoryAuthService::verifyTOTPEnrollment(const std::string& code, std::stop_token) {
    gate_.check();
    const std::string expected = state_->withSeed([](const MemorySeed& seed) { return seed.totpCode; });
    if (!sameText(code, expected)) throw KeloError::rejected(401, "invalid_code");
}

ConsentStatus MemoryAuthService::consentStatus(std::stop_token) {
    gate_.check();
    const bool needsReconsent = state_->withSeed([](const MemorySeed& seed) { return seed.needsReconsent; });
    // Both version fields carry the same constant, so needsReconsent alone tells whether consent
    // is due.
    return ConsentStatus{needsReconsent, std::string(consentVersion), std::string(consentVersion)};
}

void MemoryAuthService::acceptConsent(std::stop_token) {
    gate_.check();
    // The flag lives in the shared state, so other service values over that state see it too.
    state_->withSeed([](MemorySeed& seed) { seed.needsReconsent = false; });
}

// A pending consent stays pending and shows again in the next consentStatus.
void MemoryAuthService::declineConsent(std::stop_token) { gate_.check(); }

} // namespace KeloAPIKit
