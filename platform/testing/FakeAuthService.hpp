/*
 * Plays the auth service in tests. Each scripted override builds a log line from its arguments and
 * hands it, with the matching std::function, to answer(), which logs the line and then runs the
 * script. The local calls (signOut, hasStoredSession, storedTokens, lastCredentialSave) log
 * themselves and work on plain fields instead. The lock covers only the log, so scripts and fields
 * have to be set before other threads start calling.
 */
#pragma once

#include "platform/account/AuthService.hpp"
#include "platform/foundation/KeloError.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace KeloAPIKitTest {

/// An auth service whose answers the test scripts, one function per call (a function may
/// throw), with a log of every call in order. The stored pair and the last save result are
/// plain fields; signOut clears both. A call without a script fails the test and throws
/// KeloError::http(501). The log is guarded, so calls may come from a worker thread.
class FakeAuthService : public KeloAPIKit::AuthService {
public:
    using KeloError = KeloAPIKit::KeloError;
    using KeloTokens = KeloAPIKit::KeloTokens;

    // Scripts receive the call's arguments but not its stop token, so one that should react to
    // cancellation has to capture a token itself.
    std::function<KeloAPIKit::LoginOutcome(const std::string& email, const std::string& password)> onLogin;
    std::function<KeloTokens(const std::string& email, const std::string& password, const std::string& username,
                             const std::string& displayName)>
        onRegister;
    std::function<KeloTokens(const std::string& mfaToken, const std::string& code)> onVerifyTOTP;
    std::function<KeloAPIKit::UserProfile()> onMe;
    std::function<std::vector<KeloAPIKit::Workspace>()> onWorkspaces;
    std::function<KeloAPIKit::SwitchedWorkspace(const std::string& id)> onSwitchWorkspace;
    std::function<KeloTokens()> onRefresh;

    // Independent of `stored`: setting one does not change the other, so a test that wants a
    // session with tokens sets both.
    bool storedSession = false;
    std::optional<KeloTokens> stored;
    std::optional<KeloAPIKit::CredentialSaveResult> lastSave;
    std::optional<std::filesystem::path> keptInFile; ///< what credentialFile answers

    // The copy is made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::vector<std::string> calls() const {
        std::scoped_lock lock(mutex_);
        return calls_;
    }
    /// The calls that would reach the server, without the local ones.
    std::vector<std::string> serverCalls() const {
        // rfind(text, 0) matches only at the start, so `!= 0` means the line does not begin with
        // that text. A log of "hasStoredSession", "login a b", "signOut" comes back as just "login
        // a b".
        std::vector<std::string> remote;
        for (const auto& call : calls())
            if (call.rfind("hasStoredSession", 0) != 0 && call.rfind("storedTokens", 0) != 0 &&
                call.rfind("lastCredentialSave", 0) != 0 && call.rfind("signOut", 0) != 0)
                remote.push_back(call);
        return remote;
    }
    // Scripts and stored fields keep their values, so a test can set up a state, clear the log and
    // look at the next step alone.
    void clearCalls() {
        std::scoped_lock lock(mutex_);
        calls_.clear();
    }

    // Arguments are joined with single blanks: login("a@b", "pw") is logged as "login a@b pw".
    // Tests that compare log lines depend on this exact form.
    KeloAPIKit::LoginOutcome login(const std::string& email, const std::string& password, std::stop_token) override {
        return answer("login " + email + " " + password, onLogin, email, password);
    }
    KeloTokens registerAccount(const std::string& email, const std::string& password, const std::string& username,
                               const std::string& displayName, std::stop_token) override {
        return answer("register " + email + " " + password + " " + username + " " + displayName, onRegister, email, password,
                      username, displayName);
    }
    KeloTokens verifyTOTP(const std::string& mfaToken, const std::string& code, std::stop_token) override {
        return answer("verifyTOTP " + mfaToken + " " + code, onVerifyTOTP, mfaToken, code);
    }
    KeloAPIKit::UserProfile me(std::stop_token) override { return answer("me", onMe); }
    std::vector<KeloAPIKit::Workspace> workspaces(std::stop_token) override { return answer("workspaces", onWorkspaces); }
    KeloAPIKit::SwitchedWorkspace switchWorkspace(const std::string& id, std::stop_token) override {
        return answer("switchWorkspace " + id, onSwitchWorkspace, id);
    }
    KeloTokens refresh(std::stop_token) override { return answer("refresh", onRefresh); }

    // The scripts, the log and keptInFile survive a sign-out; only the session's own state goes.
    void signOut() override {
        log("signOut");
        storedSession = false;
        stored.reset();
        lastSave.reset();
    }
    bool hasStoredSession() override {
        log("hasStoredSession");
        return storedSession;
    }
    std::optional<KeloTokens> storedTokens() override {
        log("storedTokens");
        return stored;
    }
    std::optional<KeloAPIKit::CredentialSaveResult> lastCredentialSave() override {
        log("lastCredentialSave");
        return lastSave;
    }

    // What the session never uses.
    void requestPasswordReset(const std::string&, std::stop_token) override { unscripted("requestPasswordReset"); }
    // No return is needed in these bodies, because unscripted() is [[noreturn]] and leaves by
    // throwing.
    KeloAPIKit::UsernameAvailability checkUsername(const std::string&, std::stop_token) override {
        unscripted("checkUsername");
    }
    void renameWorkspace(const std::string&, const std::string&, std::stop_token) override { unscripted("renameWorkspace"); }
    void saveTokens(const KeloTokens&) override { unscripted("saveTokens"); }
    // This call and credentialFile neither log nor fail the test, so they leave no trace in
    // calls().
    std::shared_ptr<KeloAPIKit::HTTPCookieJar> cookieJar() override { return nullptr; }
    std::optional<std::filesystem::path> credentialFile() override { return keptInFile; }
    KeloAPIKit::PasskeyLoginChallenge startPasskeyLogin(std::stop_token) override { unscripted("startPasskeyLogin"); }
    KeloTokens finishPasskeyLogin(const KeloAPIKit::PasskeyAssertionPayload&, std::stop_token) override {
        unscripted("finishPasskeyLogin");
    }
    KeloAPIKit::PasskeyRegistrationChallenge startPasskeyRegistration(std::stop_token) override {
        unscripted("startPasskeyRegistration");
    }
    void finishPasskeyRegistration(const KeloAPIKit::PasskeyAttestationPayload&, const std::optional<std::string>&,
                                   std::stop_token) override {
        unscripted("finishPasskeyRegistration");
    }
    KeloAPIKit::TOTPEnrollment startTOTPEnrollment(std::stop_token) override { unscripted("startTOTPEnrollment"); }
    void verifyTOTPEnrollment(const std::string&, std::stop_token) override { unscripted("verifyTOTPEnrollment"); }
    KeloAPIKit::ConsentStatus consentStatus(std::stop_token) override { unscripted("consentStatus"); }
    void acceptConsent(std::stop_token) override { unscripted("acceptConsent"); }
    void declineConsent(std::stop_token) override { unscripted("declineConsent"); }

private:
    void log(std::string call) {
        std::scoped_lock lock(mutex_);
        calls_.push_back(std::move(call));
    }

    // The return type is taken from the script's own signature, so an override and its field have
    // to agree on it.
    template <class Script, class... Arguments> typename Script::result_type answer(std::string call, const Script& script, const Arguments&... arguments) {
        // Logging comes first, so a call is on record even when its script is absent or throws.
        // The lock is released again before the script runs, which lets a script call calls() or
        // clearCalls() without deadlock.
        log(call);
        // An empty std::function would otherwise throw std::bad_function_call, which names no
        // call.
        if (!script) unscripted(call);
        return script(arguments...);
    }

    // ADD_FAILURE marks the test as failed but does not leave the function; the throw does, and so
    // keeps the [[noreturn]] promise.
    [[noreturn]] static void unscripted(const std::string& call) {
        ADD_FAILURE() << "the auth service was not told how to answer " << call;
        throw KeloError::http(501);
    }

    // Mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace KeloAPIKitTest
