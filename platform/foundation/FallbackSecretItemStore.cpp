#include "platform/foundation/FallbackSecretItemStore.hpp"

namespace KeloAPIKit {

std::string FallbackSecretItemStore::markAccount(std::string_view account) {
    return std::string(account) + "#signed-out";
}

bool FallbackSecretItemStore::marked(std::string_view service, std::string_view account) const {
    return files_->copy(service, markAccount(account)).status == success;
}

std::int32_t FallbackSecretItemStore::remove(std::string_view service, std::string_view account) {
    const std::int32_t file = files_->remove(service, account);
    const std::int32_t keyring = keyring_ ? keyring_->remove(service, account) : itemNotFound;
    // A keyring this launch cannot reach may still hold the item: the mark keeps the next launch
    // from reading it back, and has it removed there.
    if ((!keyring_ || keyring == ioFailure) && files_->add(service, markAccount(account), "") != success)
        return ioFailure;
    if (file == ioFailure || keyring == ioFailure) return ioFailure;
    return file == success || keyring == success ? success : itemNotFound;
}

std::int32_t FallbackSecretItemStore::add(std::string_view service, std::string_view account, std::string_view data) {
    if (!keyring_) return files_->add(service, account, data);
    const std::int32_t status = keyring_->add(service, account, data);
    if (status == success) {
        // The keyring holds the new item: neither an older file nor a mark may stand over it.
        files_->remove(service, account);
        files_->remove(service, markAccount(account));
    }
    return status;
}

SecretItemStore::Copy FallbackSecretItemStore::copy(std::string_view service, std::string_view account) {
    Copy file = files_->copy(service, account);
    if (!keyring_) return file;
    if (file.status != success) {
        if (!marked(service, account)) return keyring_->copy(service, account);
        // Signed out while the keyring was out of reach: its copy goes now, unread.
        const std::int32_t removed = keyring_->remove(service, account);
        if (removed == success || removed == itemNotFound) files_->remove(service, markAccount(account));
        return {itemNotFound, {}};
    }
    // Kept in a file while the keyring did not answer: it moves in now. Until the keyring takes
    // it, the file stays the one copy.
    add(service, account, file.data);
    return file;
}

std::optional<std::filesystem::path> FallbackSecretItemStore::itemFile(std::string_view service,
                                                                       std::string_view account) const {
    if (keyring_) return std::nullopt;
    return files_->itemFile(service, account);
}

bool FallbackSecretItemStore::removalPending(std::string_view service, std::string_view account) const {
    return (keyring_ || keyringLocked_) && marked(service, account);
}

} // namespace KeloAPIKit
