/*
 * Builds the store that keeps the user's password items: a keyring store, null when none is
 * usable, is joined with a file store.
 */
#include "platform/foundation/SecretItemStore.hpp"

#include "platform/foundation/FallbackSecretItemStore.hpp"
#include "platform/foundation/FileSecretItemStore.hpp"
#include "platform/foundation/SecretServiceItemStore.hpp"
#include "support/files/HomePath.hpp"

namespace KeloAPIKit {

std::filesystem::path SecretItemStore::defaultFolder() {
    return std::filesystem::path(Support::HomePath::dataHome()) / "Tessaly" / "keychain";
}

std::shared_ptr<SecretItemStore> SecretItemStore::detect() {
    bool locked = false;
    // Must finish before `locked` is read: argument order is unspecified, so calling connect()
    // inside make_shared could pass the old value.
    auto keyring = SecretServiceItemStore::connect(&locked);
    return std::make_shared<FallbackSecretItemStore>(std::move(keyring), std::make_shared<FileSecretItemStore>(defaultFolder()),
                                                     locked);
}

std::shared_ptr<SecretItemStore> SecretItemStore::system() {
    static const std::shared_ptr<SecretItemStore> store = detect();
    return store;
}

} // namespace KeloAPIKit
