/*
 * Creates the state and the save log once, then passes the same pointers to each service it makes,
 * so a change through one service is seen by the others. Services hold their own shares and may
 * outlive the back end.
 */
#include "platform/memory/MemoryBackend.hpp"

#include "platform/memory/MemoryAccountService.hpp"
#include "platform/memory/MemoryAuthService.hpp"

namespace KeloAPIKit {

MemoryBackend::MemoryBackend(MemorySeed seed, std::shared_ptr<CredentialStore> credentials, URL webOrigin,
                             MemoryState::Clock now, MemoryState::Minting minting)
    : state_(std::make_shared<MemoryState>(std::move(seed), std::move(now), std::move(minting))), credentials_(std::move(credentials)),
      webOrigin_(std::move(webOrigin)), credentialSaveLog_(std::make_shared<CredentialSaveLog>()) {}

std::shared_ptr<AuthService> MemoryBackend::auth() const {
    // The save log goes along here, so credentialSaveLog() shows saves made through any auth value
    // of this back end.
    return std::make_shared<MemoryAuthService>(state_, credentials_, credentialSaveLog_);
}

std::shared_ptr<AccountService> MemoryBackend::account() const {
    return std::make_shared<MemoryAccountService>(state_, credentials_);
}

std::shared_ptr<MemoryDomainsService> MemoryBackend::memoryDomains() const {
    return std::make_shared<MemoryDomainsService>(state_, credentials_);
}

std::shared_ptr<MemorySitesService> MemoryBackend::memorySites() const {
    return std::make_shared<MemorySitesService>(state_, credentials_);
}

} // namespace KeloAPIKit
