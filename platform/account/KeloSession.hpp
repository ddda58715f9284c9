#pragma once

#include "platform/account/AuthService.hpp"
#include "platform/account/SessionState.hpp"
#include "platform/account/Workspace.hpp"
#include "platform/foundation/KeloBackend.hpp"
#include "platform/foundation/KeloError.hpp"
#include "support/concurrency/Channel.hpp"
#include "support/concurrency/MainExecutor.hpp"
#include "support/concurrency/NotificationCenter.hpp"
#include "support/concurrency/Published.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The one holder of sign-in state: the state, the workspace list, the last error, a warning
/// that the token pair could not be stored, and a busy flag, each published for the windows.
/// It decides which calls of the auth service to make and what follows from each answer; it
/// has no network code of its own.
///
/// Main actor: made with make() and used only on the main executor's thread; every published
/// value is written there. The auth service's blocking calls run on the worker, and each
/// operation goes on, on the main executor, once its call has answered; nothing stops two
/// operations from interleaving, and the last to publish wins. An operation's `done` runs on
/// the main thread when it has finished (not at all when the session was released first).
/// No operation throws: failures land in lastError() and state().
class KeloSession : public std::enable_shared_from_this<KeloSession> {
public:
    /// Runs blocking work away from the main thread.
    using Worker = std::function<void(std::function<void()> work)>;
    using Done = std::function<void()>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    /// In state restoring, with no workspaces, error or warning, not busy, and listening for the
    /// session-expired notification on `notifications`. `now` is the wall clock the token expiry
    /// is measured against.
    static std::shared_ptr<KeloSession> make(std::shared_ptr<AuthService> auth, std::shared_ptr<Support::MainExecutor> main,
                                             std::shared_ptr<Support::NotificationCenter> notifications,
                                             Worker worker = threadWorker(), Clock now = &std::chrono::system_clock::now);
    /// Over the back end the application chose: it reaches the platform only through
    /// `backend->auth()`. `notifications` must be the center the back end's client posts the
    /// session expiry on.
    static std::shared_ptr<KeloSession> make(std::shared_ptr<KeloBackend> backend, std::shared_ptr<Support::MainExecutor> main,
                                             std::shared_ptr<Support::NotificationCenter> notifications,
                                             Worker worker = threadWorker(), Clock now = &std::chrono::system_clock::now);
    /// A new detached thread for each piece of work.
    static Worker threadWorker();

    KeloSession(const KeloSession&) = delete;
    KeloSession& operator=(const KeloSession&) = delete;

    /// The back end it was made over; nullptr when it was made over an auth service alone.
    const std::shared_ptr<KeloBackend>& backend() const { return backend_; }
    const std::shared_ptr<AuthService>& auth() const { return auth_; }

    const SessionState& state() const { return state_.get(); }
    const std::vector<Workspace>& workspaces() const { return workspaces_.get(); }
    const std::optional<KeloError>& lastError() const { return lastError_.get(); }
    /// After a profile load: why the pair could not be stored, else keptInFileWarning and the
    /// file when the pair is kept in a plain file; after signOut, keyringNotClearedWarning when
    /// a locked keyring could not be cleared; nullopt otherwise.
    const std::optional<std::string>& credentialWarning() const { return credentialWarning_.get(); }
    static constexpr std::string_view keptInFileWarning =
        "No unlocked keyring answered, so your sign-in is kept in a file only you can read: ";
    /// What signOut leaves in credentialWarning when the keyring could not be cleared.
    static constexpr std::string_view keyringNotClearedWarning =
        "Signed out here, but the keyring is locked, so the sign-in it may keep could not be cleared yet: "
        "Tessaly clears it at the next launch that finds the keyring unlocked.";
    bool isBusy() const { return isBusy_.get(); }

    /// Observers hear every assignment, even of an equal value, before it is stored.
    Support::Subscription observeState(std::function<void(const SessionState&)> observer);
    Support::Subscription observeWorkspaces(std::function<void(const std::vector<Workspace>&)> observer);
    Support::Subscription observeLastError(std::function<void(const std::optional<KeloError>&)> observer);
    Support::Subscription observeCredentialWarning(std::function<void(const std::optional<std::string>&)> observer);
    Support::Subscription observeBusy(std::function<void(const bool&)> observer);

    /// Checks the stored session at launch: refreshes a pair that expires within 120 s (a
    /// refused refresh signs out with KeloError::unauthorized; any other failure is passed
    /// over), then reads the profile, signing out when it is refused.
    void restore(Done done = {});
    /// Password sign-in, with the e-mail trimmed of white space at both ends (a blank pasted
    /// along is no part of an address) and the password as given. A claim demand publishes
    /// mustClaim and then sets lastError to rejected(200, "must_claim").
    void signIn(const std::string& email, const std::string& password, Done done = {});
    /// Only in mfaRequired; a refused code keeps that state, with the error in lastError.
    void verifyMFA(const std::string& code, Done done = {});
    /// Only in mfaRequired: clears the error and signs out.
    void cancelMFA();
    /// Only in mustClaim: clears the error and signs out.
    void cancelClaim();
    void signUp(const std::string& email, const std::string& password, const std::string& username,
                const std::string& displayName, Done done = {});
    /// Reads the profile and workspaces again, as a busy operation.
    void reload(Done done = {});
    /// The same without the busy flag.
    void reloadQuietly(Done done = {});
    void switchWorkspace(const std::string& workspaceId, Done done = {});
    /// When signed in: the profile again; a refused token signs out as on expiry.
    void refreshProfile(Done done = {});
    /// When signed in: the workspace list again; a failure is passed over.
    void refreshWorkspaces(Done done = {});
    /// Forgets the stored session locally; no server call. credentialWarning is cleared, or says
    /// keyringNotClearedWarning when a locked keyring could not be cleared yet.
    void signOut();

    /// Every state from the current one on, none dropped. Dropping the receiver ends the
    /// subscription.
    Support::Channel<SessionState>::Receiver stateUpdates();

    /// The profile's team id when signed in.
    std::optional<std::string> currentWorkspaceId() const;
    /// The first workspace whose id is the signed-in profile's team id.
    std::optional<Workspace> currentWorkspace() const;

private:
    template <class T> struct Answer {
        std::optional<T> value;
        std::exception_ptr failure;
    };
    using Finish = std::function<void(std::exception_ptr failure)>;

    KeloSession(std::shared_ptr<AuthService> auth, std::shared_ptr<Support::MainExecutor> main, Worker worker, Clock now);

    /// Runs `call` on the worker and `then` with its answer on the main thread, if the session
    /// still exists then.
    template <class T, class Call, class Then> void ask(Call call, Then then);
    void busy(std::function<void(Finish)> core, Done done);
    void loadSession(bool signOutOnUnauthorized, Done done);
    void publish(SessionState state);
    void handleExpiry();
    void updateCredentialWarning();

    // Set once by make(backend) before the session is shared, then never replaced.
    std::shared_ptr<KeloBackend> backend_;
    const std::shared_ptr<AuthService> auth_;
    const std::shared_ptr<Support::MainExecutor> main_;
    const Worker worker_;
    const Clock now_;
    Support::Published<SessionState> state_{SessionState::restoring()};
    Support::Published<std::vector<Workspace>> workspaces_;
    Support::Published<std::optional<KeloError>> lastError_;
    Support::Published<std::optional<std::string>> credentialWarning_;
    Support::Published<bool> isBusy_{false};
    std::map<std::string, Support::Channel<SessionState>::Sender> observers_;
    Support::Subscription expiryObserver_;
};

} // namespace KeloAPIKit
