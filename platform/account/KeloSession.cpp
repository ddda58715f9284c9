/*
 * Moves the session between its states by pairing blocking auth calls with continuations on the
 * main executor. Operations that need the server go through ask(), which runs the call on the
 * worker and posts the answer back. Launch, sign-in, the second factor, sign-up, workspace switch
 * and reload all lead to loadSession(), which reads the profile, then the workspaces, and
 * publishes signedIn. busy() wraps the operations that raise the busy flag, and publish() is the
 * single place where the state changes, so observers and stateUpdates() channels hear the same
 * sequence. Continuations hold the session weakly, so releasing it drops their remaining steps.
 */
#include "platform/account/KeloSession.hpp"

#include "platform/account/AccountText.hpp"
#include "support/ids/UUID.hpp"

#include <thread>

namespace KeloAPIKit {
namespace {

// At 12:00:00 a pair that runs out at 12:01:00 is refreshed before the profile read, while one
// that lasts until 12:10:00 is used as it stands.
constexpr double refreshLeewaySeconds = 120;
constexpr std::string_view sessionExpiredNotice = "KeloSessionExpired";

// A refresh the platform refused for good, as opposed to one that could not be made now.
bool isRefusal(std::exception_ptr failure) {
    // An exception_ptr can't be examined directly, so it is rethrown and sorted by type. It must
    // not be null, which is why restore() tests the failure before calling.
    try {
        std::rethrow_exception(failure);
    } catch (const KeloError& error) {
        if (error.kind() == KeloError::Kind::unauthorized) return true;
        // Status 401 or one of the two texts is enough: a rejection with status 400 and
        // "invalid_refresh_token" is final, while one with status 500 and another text is not and
        // leaves the stored pair alone.
        return error.kind() == KeloError::Kind::rejected &&
               (error.status() == 401 || error.text() == "invalid_refresh_token" || error.text() == "unknown_user");
    } catch (...) {
        return false;
    }
}

// Done defaults to an empty function, and calling an empty std::function throws, so completion
// goes through this check.
void call(const KeloSession::Done& done) {
    if (done) done();
}

} // namespace

std::shared_ptr<KeloSession> KeloSession::make(std::shared_ptr<AuthService> auth, std::shared_ptr<Support::MainExecutor> main,
                                               std::shared_ptr<Support::NotificationCenter> notifications, Worker worker,
                                               Clock now) {
    // The constructor is private, which rules out make_shared. The shared_ptr must exist before
    // weak_from_this() is used below, so the observer can't be set up in the constructor. `main`
    // is copied here because the observer needs it too.
    std::shared_ptr<KeloSession> session(new KeloSession(std::move(auth), main, std::move(worker), std::move(now)));
    // The notification may come from any thread; the session is touched only on the main one,
    // and only while it exists.
    session->expiryObserver_ = notifications->observe(
        std::string(sessionExpiredNotice), [weak = session->weak_from_this(), main](const Support::NotificationCenter::Notification&) {
            // The weak pointer is locked inside the posted task, not on the notifying thread, so
            // that thread can't end up holding the last reference and destroying the session.
            main->post([weak] {
                if (const auto self = weak.lock()) self->handleExpiry();
            });
        });
    return session;
}

std::shared_ptr<KeloSession> KeloSession::make(std::shared_ptr<KeloBackend> backend, std::shared_ptr<Support::MainExecutor> main,
                                               std::shared_ptr<Support::NotificationCenter> notifications, Worker worker,
                                               Clock now) {
    // A live back end hands out a new, stateless auth value per request; one kept for the
    // session's life behaves exactly like a fresh one each time.
    auto session = make(backend->auth(), std::move(main), std::move(notifications), std::move(worker), std::move(now));
    // Moved only now, because backend->auth() above still had to read it.
    session->backend_ = std::move(backend);
    return session;
}

KeloSession::Worker KeloSession::threadWorker() {
    // Nobody joins the thread, so work may outlive the session; ask() therefore gives it shared
    // ownership of the auth service.
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

KeloSession::KeloSession(std::shared_ptr<AuthService> auth, std::shared_ptr<Support::MainExecutor> main, Worker worker,
                         Clock now)
    : auth_(std::move(auth)), main_(std::move(main)), worker_(std::move(worker)), now_(std::move(now)) {}

Support::Subscription KeloSession::observeState(std::function<void(const SessionState&)> observer) {
    return state_.observe(std::move(observer));
}
Support::Subscription KeloSession::observeWorkspaces(std::function<void(const std::vector<Workspace>&)> observer) {
    return workspaces_.observe(std::move(observer));
}
Support::Subscription KeloSession::observeLastError(std::function<void(const std::optional<KeloError>&)> observer) {
    return lastError_.observe(std::move(observer));
}
Support::Subscription KeloSession::observeCredentialWarning(std::function<void(const std::optional<std::string>&)> observer) {
    return credentialWarning_.observe(std::move(observer));
}
Support::Subscription KeloSession::observeBusy(std::function<void(const bool&)> observer) {
    return isBusy_.observe(std::move(observer));
}

template <class T, class Call, class Then> void KeloSession::ask(Call call, Then then) {
    // The session is captured weakly, so a slow call doesn't keep it alive, while `auth` and
    // `main` are owned because the worker uses them even after the session is gone.
    worker_([call = std::move(call), then = std::move(then), weak = weak_from_this(), main = main_, auth = auth_]() mutable {
        auto answer = std::make_shared<Answer<T>>();
        try {
            answer->value.emplace(call(*auth));
        } catch (...) {
            // An exception that escaped a thread would end the process, so it travels to the main
            // thread as data. Exactly one of value and failure is set afterwards, and the
            // continuations rely on that.
            answer->failure = std::current_exception();
        }
        main->post([weak, then = std::move(then), answer]() mutable {
            // The locked pointer keeps the session alive for the whole continuation, even if an
            // observer lets go of the last outside reference meanwhile.
            if (const auto self = weak.lock()) then(*self, std::move(*answer));
        });
    });
}

// Each path through a core must end in one call to finish, or the flag stays up and `done` doesn't
// run. The core itself is run at once, so the cores may capture a plain `this`.
void KeloSession::busy(std::function<void(Finish)> core, Done done) {
    isBusy_ = true;
    // The core finishes inside a continuation, which runs only while the session exists.
    core([this, done = std::move(done)](std::exception_ptr failure) {
        // The error is set before the flag drops and `done` comes last, so `done` sees the final
        // values of both. A null failure leaves lastError_ alone, because loadSession() may just
        // have set it.
        if (failure) lastError_ = KeloError::from(failure);
        isBusy_ = false;
        call(done);
    });
}

void KeloSession::publish(SessionState state) {
    state_ = state;
    // The result of the push is ignored: entries are removed by the handler set in stateUpdates(),
    // not inside this loop, where erasing would invalidate the iterator.
    for (auto& [id, observer] : observers_) static_cast<void>(observer.push(state));
}

void KeloSession::restore(Done done) {
    main_->assertMain();
    // Without a stored session there is nothing to ask the server, so the state leaves restoring
    // at once and `done` runs before restore() returns.
    if (!auth_->hasStoredSession()) {
        publish(SessionState::signedOut());
        return call(done);
    }
    const auto tokens = auth_->storedTokens();
    // A pair that can't be read skips the refresh as well, and the profile read then decides
    // whether the session holds.
    if (!tokens || !tokens->isExpiring(refreshLeewaySeconds, now_())) return loadSession(true, std::move(done));
    ask<KeloTokens>([](AuthService& auth) { return auth.refresh(); },
                    [done = std::move(done)](KeloSession& self, Answer<KeloTokens> answer) {
                        // The stored session goes first and the error is set before the state, so
                        // whoever hears signedOut can already read the reason from lastError().
                        if (answer.failure && isRefusal(answer.failure)) {
                            self.auth_->signOut();
                            self.lastError_ = KeloError::unauthorized();
                            self.publish(SessionState::signedOut());
                            return call(done);
                        }
                        // Any other failure (offline, a server fault) leaves the pair for the
                        // profile read to try.
                        self.loadSession(true, done);
                    });
}

// Only restore() passes true. With false, or after a failure other than unauthorized, the state
// still becomes signedOut but the auth service is not told to sign out: after an offline launch a
// later restore() or reload() can try again.
void KeloSession::loadSession(bool signOutOnUnauthorized, Done done) {
    ask<UserProfile>([](AuthService& auth) { return auth.me(); },
                     [signOutOnUnauthorized, done = std::move(done)](KeloSession& self, Answer<UserProfile> profile) {
                         if (profile.failure) {
                             const KeloError error = KeloError::from(profile.failure);
                             self.lastError_ = error;
                             if (error.kind() == KeloError::Kind::unauthorized && signOutOnUnauthorized) self.auth_->signOut();
                             self.publish(SessionState::signedOut());
                             return call(done);
                         }
                         // The list is asked for only once the profile has arrived, and the
                         // profile waits in the continuation, so signedIn is published once, after
                         // both reads.
                         self.ask<std::vector<Workspace>>(
                             [](AuthService& auth) { return auth.workspaces(); },
                             [user = std::move(*profile.value), done](KeloSession& self, Answer<std::vector<Workspace>> list) {
                                 // A failed list keeps the old one, assigned again so observers still hear it.
                                 self.workspaces_ = list.value ? std::move(*list.value) : self.workspaces_.get();
                                 // List, error and warning are settled before the state, so a
                                 // listener to signedIn finds the values that go with it. A failed
                                 // list read is not reported, since the profile alone is enough to
                                 // be signed in.
                                 self.lastError_ = std::nullopt;
                                 self.updateCredentialWarning();
                                 self.publish(SessionState::signedIn(user));
                                 call(done);
                             });
                     });
}

void KeloSession::signIn(const std::string& email, const std::string& password, Done done) {
    main_->assertMain();
    // The trimmed text is copied into a string of its own, because the worker reads it after the
    // caller's argument may be gone.
    busy(
        [this, email = std::string(AccountText::trimmed(email)), password](Finish finish) {
            ask<LoginOutcome>([email, password](AuthService& auth) { return auth.login(email, password); },
                              [finish](KeloSession& self, Answer<LoginOutcome> answer) {
                                  if (answer.failure) return finish(answer.failure);
                                  const LoginOutcome& outcome = *answer.value;
                                  // finish(nullptr) only ends the busy phase here. If the profile
                                  // read fails, loadSession() has already set lastError_, and the
                                  // null leaves it in place.
                                  if (outcome.tokens()) return self.loadSession(false, [finish] { finish(nullptr); });
                                  if (const auto* mfa = outcome.mfa()) {
                                      // A demand for a second factor is a normal step, not an
                                      // error. The token travels inside the state, where
                                      // verifyMFA() picks it up.
                                      self.publish(SessionState::mfaRequired(mfa->mfaToken));
                                      return finish(nullptr);
                                  }
                                  // claim() is dereferenced without a test because tokens and mfa
                                  // have been ruled out above; a new kind of outcome would need
                                  // its own branch before this line.
                                  self.publish(SessionState::mustClaim(outcome.claim()->redirect));
                                  finish(std::make_exception_ptr(KeloError::rejected(200, "must_claim")));
                              });
        },
        std::move(done));
}

void KeloSession::verifyMFA(const std::string& code, Done done) {
    main_->assertMain();
    const auto* mfa = state().as<SessionState::MFARequired>();
    if (!mfa) return call(done);
    // The token is copied out because `mfa` points into the published state, which the next
    // publish() replaces.
    busy(
        [this, token = mfa->mfaToken, code](Finish finish) {
            ask<KeloTokens>([token, code](AuthService& auth) { return auth.verifyTOTP(token, code); },
                            [finish](KeloSession& self, Answer<KeloTokens> answer) {
                                if (answer.failure) return finish(answer.failure);
                                self.loadSession(false, [finish] { finish(nullptr); });
                            });
        },
        std::move(done));
}

void KeloSession::cancelMFA() {
    main_->assertMain();
    // A cancel that arrives after the code was accepted finds signedIn and does nothing, so it
    // can't undo a finished sign-in.
    if (!state().is<SessionState::MFARequired>()) return;
    lastError_ = std::nullopt;
    publish(SessionState::signedOut());
}

void KeloSession::cancelClaim() {
    main_->assertMain();
    if (!state().is<SessionState::MustClaim>()) return;
    lastError_ = std::nullopt;
    publish(SessionState::signedOut());
}

void KeloSession::signUp(const std::string& email, const std::string& password, const std::string& username,
                         const std::string& displayName, Done done) {
    main_->assertMain();
    busy(
        [this, email, password, username, displayName](Finish finish) {
            // The strings are copied into the call, as the worker reads them on another thread
            // after signUp() has returned.
            ask<KeloTokens>(
                [email, password, username, displayName](AuthService& auth) {
                    return auth.registerAccount(email, password, username, displayName);
                },
                [finish](KeloSession& self, Answer<KeloTokens> answer) {
                    if (answer.failure) return finish(answer.failure);
                    self.loadSession(false, [finish] { finish(nullptr); });
                });
        },
        std::move(done));
}

void KeloSession::reload(Done done) {
    main_->assertMain();
    busy([this](Finish finish) { loadSession(false, [finish] { finish(nullptr); }); }, std::move(done));
}

void KeloSession::reloadQuietly(Done done) {
    main_->assertMain();
    loadSession(false, std::move(done));
}

void KeloSession::switchWorkspace(const std::string& workspaceId, Done done) {
    main_->assertMain();
    busy(
        [this, workspaceId](Finish finish) {
            ask<SwitchedWorkspace>([workspaceId](AuthService& auth) { return auth.switchWorkspace(workspaceId); },
                                   [finish](KeloSession& self, Answer<SwitchedWorkspace> answer) {
                                       if (answer.failure) return finish(answer.failure);
                                       // The answer's own value is not used: the profile is read
                                       // again, and its team id is what currentWorkspaceId()
                                       // reports. A refused switch returns above and leaves the
                                       // old workspace showing.
                                       self.loadSession(false, [finish] { finish(nullptr); });
                                   });
        },
        std::move(done));
}

void KeloSession::refreshProfile(Done done) {
    main_->assertMain();
    if (!state().isSignedIn()) return call(done);
    ask<UserProfile>([](AuthService& auth) { return auth.me(); },
                     [done = std::move(done)](KeloSession& self, Answer<UserProfile> profile) {
                         if (profile.value) {
                             self.lastError_ = std::nullopt;
                             self.publish(SessionState::signedIn(std::move(*profile.value)));
                             return call(done);
                         }
                         const KeloError error = KeloError::from(profile.failure);
                         self.lastError_ = error;
                         // Unlike loadSession(), a failure other than unauthorized keeps the
                         // signedIn state with the profile already held, so a dropped connection
                         // doesn't sign the user out.
                         if (error.kind() == KeloError::Kind::unauthorized) self.handleExpiry();
                         call(done);
                     });
}

void KeloSession::refreshWorkspaces(Done done) {
    main_->assertMain();
    if (!state().isSignedIn()) return call(done);
    ask<std::vector<Workspace>>([](AuthService& auth) { return auth.workspaces(); },
                                [done = std::move(done)](KeloSession& self, Answer<std::vector<Workspace>> list) {
                                    if (list.value) self.workspaces_ = std::move(*list.value);
                                    call(done);
                                });
}

void KeloSession::signOut() {
    main_->assertMain();
    // Must come before credentialClearPending() is asked, since the answer depends on what this
    // attempt to clear left behind.
    auth_->signOut();
    workspaces_ = std::vector<Workspace>{};
    lastError_ = std::nullopt;
    if (auth_->credentialClearPending())
        credentialWarning_ = std::string(keyringNotClearedWarning);
    else
        credentialWarning_ = std::nullopt;
    publish(SessionState::signedOut());
}

void KeloSession::handleExpiry() {
    // Repeated notices are harmless: if three arrive in a row, the first signs out and the other
    // two find signedOut and return. The check also keeps a late notice from wiping an mfaRequired
    // or mustClaim prompt.
    if (!state().isSignedIn() && !state().is<SessionState::Restoring>()) return;
    auth_->signOut();
    workspaces_ = std::vector<Workspace>{};
    lastError_ = KeloError::unauthorized();
    credentialWarning_ = std::nullopt;
    publish(SessionState::signedOut());
}

void KeloSession::updateCredentialWarning() {
    const auto save = auth_->lastCredentialSave();
    // A failed save outranks the note about the file, as there is room for one warning. With a
    // failure status of -1 the text ends in "(OSStatus -1)". When no save is recorded, the file
    // check still applies.
    if (save && !save->isSaved())
        credentialWarning_ = "Couldn't save your session to the keychain \u2014 you'll be asked to sign in again. (OSStatus " +
                             std::to_string(*save->failureStatus()) + ")";
    else if (const auto file = auth_->credentialFile())
        credentialWarning_ = std::string(keptInFileWarning) + file->string();
    else
        credentialWarning_ = std::nullopt;
}

Support::Channel<SessionState>::Receiver KeloSession::stateUpdates() {
    main_->assertMain();
    auto [sender, receiver] = Support::Channel<SessionState>::make();
    const std::string id = Support::newUUID();
    // Pushed before the sender is registered, so the current state comes first in the channel;
    // publish() can't slip in between, as both run on the main thread.
    static_cast<void>(sender.push(state()));
    // The receiver may be dropped on another thread, so the erase is posted to the main one, where
    // observers_ is used. The id names the entry without the handler having to hold the sender.
    sender.onConsumerGone([weak = weak_from_this(), main = main_, id] {
        main->post([weak, id] {
            if (const auto self = weak.lock()) self->observers_.erase(id);
        });
    });
    observers_.emplace(id, std::move(sender));
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(receiver);
}

std::optional<std::string> KeloSession::currentWorkspaceId() const {
    if (const auto* in = state().as<SessionState::SignedIn>()) return in->profile.teamId;
    return std::nullopt;
}

std::optional<Workspace> KeloSession::currentWorkspace() const {
    const auto teamId = currentWorkspaceId();
    if (!teamId) return std::nullopt;
    for (const Workspace& workspace : workspaces())
        if (workspace.id == *teamId) return workspace;
    // Reached when the list lacks the team, for example when a switch loaded the new profile but
    // the list read failed and the old list stayed.
    return std::nullopt;
}

} // namespace KeloAPIKit
