#pragma once

#include "platform/foundation/CredentialStore.hpp"
#include "platform/foundation/SecretItemStore.hpp"

#include <memory>
#include <optional>
#include <string>

namespace KeloAPIKit {

/// Keeps the pair as one keychain item (its compact JSON), and optionally the access token
/// alone in a second "mirror" item that is written and deleted but never read. Keeps no state
/// of its own and takes no lock; any thread.
class KeychainCredentialStore : public CredentialStore {
public:
    static constexpr std::string_view kitService = "app.kelo.KeloAPIKit";
    static constexpr std::string_view tokensAccount = "auth_tokens";
    static constexpr std::string_view mirrorAccount = "access_token";

    /// The kit's own service, the account "auth_tokens" and the mirror "access_token".
    KeychainCredentialStore();
    KeychainCredentialStore(std::string service, std::string account, std::optional<std::string> mirrorAccessTokenAccount,
                            std::shared_ptr<SecretItemStore> items = SecretItemStore::system());

    /// The application's store: its id as the service, "auth_tokens", no mirror.
    static KeychainCredentialStore application(std::string applicationId,
                                               std::shared_ptr<SecretItemStore> items = SecretItemStore::system());

    std::optional<KeloTokens> load() override;
    void save(const KeloTokens& tokens) override;
    /// failed(-50) when the pair cannot be encoded, the status of a refused add (the pair's
    /// before the mirror's), failed(-25300) when reading the pair back does not give it.
    CredentialSaveResult saveReportingResult(const KeloTokens& tokens) override;
    void clear() override;
    /// The item's file where the user's items are kept in files (SecretItemStore::itemFile).
    std::optional<std::filesystem::path> plainFile() const override { return items_->itemFile(service_, account_); }
    /// The pair's item is still to be removed from a keyring (SecretItemStore::removalPending).
    bool clearPending() const override { return items_->removalPending(service_, account_); }

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }
    const std::optional<std::string>& mirrorAccessTokenAccount() const { return mirror_; }

private:
    CredentialSaveResult add(const std::string& account, std::string_view data);

    std::string service_, account_;
    std::optional<std::string> mirror_;
    std::shared_ptr<SecretItemStore> items_;
};

} // namespace KeloAPIKit
