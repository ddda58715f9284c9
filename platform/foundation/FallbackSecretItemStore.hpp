#pragma once

#include "platform/foundation/FileSecretItemStore.hpp"

#include <memory>

namespace KeloAPIKit {

/// The user's items: in the keyring when one answered at start, else in files. An item left
/// in a file by a launch without the keyring is newer than the keyring's (every launch with the
/// keyring moves such items in): reading it moves it into the keyring and deletes the file;
/// adding to the keyring deletes the item's file; removing removes it from both places, so
/// no token stays on disk after a sign-out. Thread-safe.
class FallbackSecretItemStore : public SecretItemStore {
public:
    /// `keyring` nullptr: every item lives in `files`.
    FallbackSecretItemStore(std::shared_ptr<SecretItemStore> keyring, std::shared_ptr<FileSecretItemStore> files)
        : keyring_(std::move(keyring)), files_(std::move(files)) {}

    /// success when either place held the item, itemNotFound when neither did, ioFailure when
    /// either could not be changed.
    std::int32_t remove(std::string_view service, std::string_view account) override;
    std::int32_t add(std::string_view service, std::string_view account, std::string_view data) override;
    Copy copy(std::string_view service, std::string_view account) override;
    /// The item's file while there is no keyring; nullopt with one.
    std::optional<std::filesystem::path> itemFile(std::string_view service, std::string_view account) const override;

private:
    std::shared_ptr<SecretItemStore> keyring_;
    std::shared_ptr<FileSecretItemStore> files_;
};

} // namespace KeloAPIKit
