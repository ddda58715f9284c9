#pragma once

#include "platform/foundation/CredentialSaveLog.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemorySeed.hpp"
#include "platform/memory/MemoryState.hpp"

#include <memory>

namespace KeloAPIKit {

/// The back end that runs the platform's services in process over the demo seed: one state,
/// shared by every service it hands out, behind the credential store it was given. It neither
/// reads nor writes the store when made: a pair exists only after an in-memory sign-in.
/// Any thread.
class MemoryBackend {
public:
    MemoryBackend(MemorySeed seed, std::shared_ptr<CredentialStore> credentials, URL webOrigin);

    const std::shared_ptr<MemoryState>& state() const { return state_; }
    const std::shared_ptr<CredentialStore>& credentials() const { return credentials_; }
    const URL& webOrigin() const { return webOrigin_; }
    /// Where the in-memory sign-in records each token save; nothing before the first.
    const std::shared_ptr<CredentialSaveLog>& credentialSaveLog() const { return credentialSaveLog_; }
    /// The stored-pair check every gated service operation starts with.
    MemoryGate gate() const { return MemoryGate(credentials_); }

private:
    std::shared_ptr<MemoryState> state_;
    std::shared_ptr<CredentialStore> credentials_;
    URL webOrigin_;
    std::shared_ptr<CredentialSaveLog> credentialSaveLog_;
};

} // namespace KeloAPIKit
