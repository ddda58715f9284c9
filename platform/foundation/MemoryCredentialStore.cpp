/*
 * Holds one optional token pair behind a mutex that each call takes, so load() hands out a
 * consistent copy.
 */
#include "platform/foundation/MemoryCredentialStore.hpp"

namespace KeloAPIKit {

std::optional<KeloTokens> MemoryCredentialStore::load() {
    std::scoped_lock lock(mutex_);
    return tokens_;
}

void MemoryCredentialStore::save(const KeloTokens& tokens) {
    std::scoped_lock lock(mutex_);
    tokens_ = tokens;
}

void MemoryCredentialStore::clear() {
    std::scoped_lock lock(mutex_);
    tokens_.reset();
}

} // namespace KeloAPIKit
