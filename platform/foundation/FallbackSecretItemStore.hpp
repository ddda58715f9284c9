#pragma once

#include "platform/foundation/FileSecretItemStore.hpp"

#include <memory>

namespace KeloAPIKit {

/// The user's items: in the keyring when one answered at start, else in files. An item left
/// in a file by a launch without the keyring is newer than the keyring's (every launch with the
/// keyring moves such items in): reading it moves it into the keyring and deletes the file;
/// adding to the keyring deletes the item's file; removing removes it from both places, so
/// no token stays on disk after a sign-out. A removal that cannot reach the keyring (none
/// answered, or it refused) leaves a signed-out mark among the files instead: until a launch
/// with the keyring has removed the item there, the keyring's copy is never read. Thread-safe.
class FallbackSecretItemStore : public SecretItemStore {
public:
    /// `keyring` nullptr: every item lives in `files`; `keyringLocked`: a keyring answered at
    /// start but was locked, so it may hold items this launch cannot remove.
    FallbackSecretItemStore(std::shared_ptr<SecretItemStore> keyring, std::shared_ptr<FileSecretItemStore> files,
                            bool keyringLocked = false)
        : keyring_(std::move(keyring)), files_(std::move(files)), keyringLocked_(keyringLocked) {}

    /// success when either place held the item, itemNotFound when neither did, ioFailure when
    /// either could not be changed (a keyring's refusal too, though its mark stands) or the
    /// mark could not be left.
    std::int32_t remove(std::string_view service, std::string_view account) override;
    std::int32_t add(std::string_view service, std::string_view account, std::string_view data) override;
    /// itemNotFound while a signed-out mark stands, whatever the keyring holds; a keyring that
    /// answers has the item removed then, and the mark goes with it.
    Copy copy(std::string_view service, std::string_view account) override;
    /// The item's file while there is no keyring; nullopt with one.
    std::optional<std::filesystem::path> itemFile(std::string_view service, std::string_view account) const override;
    /// A signed-out mark stands and a keyring is known to be there: it was locked at start, or
    /// it refused the removal.
    bool removalPending(std::string_view service, std::string_view account) const override;

private:
    /// The mark is an item among the files: the account followed by "#signed-out".
    static std::string markAccount(std::string_view account);
    bool marked(std::string_view service, std::string_view account) const;

    std::shared_ptr<SecretItemStore> keyring_;
    std::shared_ptr<FileSecretItemStore> files_;
    bool keyringLocked_ = false;
};

} // namespace KeloAPIKit
