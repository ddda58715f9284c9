#pragma once

#include "platform/foundation/SecretItemStore.hpp"

namespace KeloAPIKit {

/// Items in the desktop's keyring through the Secret Service (libsecret), in the default
/// collection, with the attributes "service" and "account" (so `secret-tool lookup service S
/// account A` reads one). Calls block on D-Bus; any thread.
class SecretServiceItemStore : public SecretItemStore {
public:
    /// A store when a session bus answers with an unlocked default collection; nullptr else,
    /// with `*locked` (when given) set when the collection answered but was locked.
    static std::shared_ptr<SecretServiceItemStore> connect(bool* locked = nullptr);

    std::int32_t remove(std::string_view service, std::string_view account) override;
    std::int32_t add(std::string_view service, std::string_view account, std::string_view data) override;
    Copy copy(std::string_view service, std::string_view account) override;
};

} // namespace KeloAPIKit
