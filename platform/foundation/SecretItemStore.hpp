#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// Generic password items named by (service, account), with the status codes of the Mac's
/// keychain calls: delete by query, add with data, copy the data of one item. Thread-safe.
class SecretItemStore {
public:
    static constexpr std::int32_t success = 0;
    static constexpr std::int32_t invalidParameter = -50;
    /// The keychain's I/O error: the item could not be written or read (a file could not be
    /// replaced, the keyring refused the call).
    static constexpr std::int32_t ioFailure = -36;
    static constexpr std::int32_t itemNotFound = -25300;

    virtual ~SecretItemStore() = default;

    /// Removes every item of (service, account); itemNotFound when there was none.
    virtual std::int32_t remove(std::string_view service, std::string_view account) = 0;
    /// Stores `data` as the item of (service, account), replacing one that exists.
    virtual std::int32_t add(std::string_view service, std::string_view account, std::string_view data) = 0;
    struct Copy {
        std::int32_t status = itemNotFound;
        std::string data; ///< the item's bytes when status is success
    };
    virtual Copy copy(std::string_view service, std::string_view account) = 0;
    /// The plain file that keeps the item of (service, account), readable by any program the
    /// user runs; nullopt where items are kept in a keyring.
    virtual std::optional<std::filesystem::path> itemFile(std::string_view service, std::string_view account) const {
        static_cast<void>(service);
        static_cast<void>(account);
        return std::nullopt;
    }
    /// True when the item was removed everywhere this store could reach, but a keyring that
    /// may still hold it was locked or refused: the next launch that reaches the keyring
    /// removes it there. False by default.
    virtual bool removalPending(std::string_view service, std::string_view account) const {
        static_cast<void>(service);
        static_cast<void>(account);
        return false;
    }

    /// The user's store, chosen once per process by detect().
    static std::shared_ptr<SecretItemStore> system();
    /// A FallbackSecretItemStore: the Secret Service when a session bus answers with an
    /// unlocked default collection, with the files in defaultFolder() that a launch without it
    /// left; those files alone when none answers (told whether a locked one did). Decided anew
    /// on every call.
    static std::shared_ptr<SecretItemStore> detect();
    /// $XDG_DATA_HOME/Tessaly/keychain (else ~/.local/share/Tessaly/keychain).
    static std::filesystem::path defaultFolder();
};

} // namespace KeloAPIKit
