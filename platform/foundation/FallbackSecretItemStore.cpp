#include "platform/foundation/FallbackSecretItemStore.hpp"

namespace KeloAPIKit {

std::int32_t FallbackSecretItemStore::remove(std::string_view service, std::string_view account) {
    const std::int32_t file = files_->remove(service, account);
    const std::int32_t keyring = keyring_ ? keyring_->remove(service, account) : itemNotFound;
    if (file == ioFailure || keyring == ioFailure) return ioFailure;
    return file == success || keyring == success ? success : itemNotFound;
}

std::int32_t FallbackSecretItemStore::add(std::string_view service, std::string_view account, std::string_view data) {
    if (!keyring_) return files_->add(service, account, data);
    const std::int32_t status = keyring_->add(service, account, data);
    if (status == success) files_->remove(service, account);
    return status;
}

SecretItemStore::Copy FallbackSecretItemStore::copy(std::string_view service, std::string_view account) {
    Copy file = files_->copy(service, account);
    if (!keyring_) return file;
    if (file.status != success) return keyring_->copy(service, account);
    // Kept in a file while the keyring did not answer: it moves in now. Until the keyring takes
    // it, the file stays the one copy.
    if (keyring_->add(service, account, file.data) == success) files_->remove(service, account);
    return file;
}

std::optional<std::filesystem::path> FallbackSecretItemStore::itemFile(std::string_view service,
                                                                       std::string_view account) const {
    if (keyring_) return std::nullopt;
    return files_->itemFile(service, account);
}

} // namespace KeloAPIKit
