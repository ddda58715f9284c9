/*
 * Writes, reads and deletes a token pair through a SecretItemStore, all under one service name. A
 * save replaces the pair's item, then the mirror's if there is one, and ends by loading the pair
 * again and comparing it with the one given. A load answers nullopt both for an item that cannot
 * be copied and for data that does not decode as tokens, so callers see a single "no pair" case.
 */
#include "platform/foundation/KeychainCredentialStore.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

KeychainCredentialStore::KeychainCredentialStore()
    : KeychainCredentialStore(std::string(kitService), std::string(tokensAccount), std::string(mirrorAccount)) {}

KeychainCredentialStore::KeychainCredentialStore(std::string service, std::string account,
                                                 std::optional<std::string> mirrorAccessTokenAccount,
                                                 std::shared_ptr<SecretItemStore> items)
    : service_(std::move(service)), account_(std::move(account)), mirror_(std::move(mirrorAccessTokenAccount)),
      items_(std::move(items)) {}

KeychainCredentialStore KeychainCredentialStore::application(std::string applicationId,
                                                             std::shared_ptr<SecretItemStore> items) {
    return {std::move(applicationId), std::string(tokensAccount), std::nullopt, std::move(items)};
}

CredentialSaveResult KeychainCredentialStore::add(const std::string& account, std::string_view data) {
    // The old item goes first so that the add does not meet one under the same account. Once it is
    // gone, a refused add leaves the account empty, not with its former value.
    items_->remove(service_, account);
    const std::int32_t status = items_->add(service_, account, data);
    return status == SecretItemStore::success ? CredentialSaveResult::saved() : CredentialSaveResult::failed(status);
}

CredentialSaveResult KeychainCredentialStore::saveReportingResult(const KeloTokens& tokens) {
    std::string json;
    try {
        // Encoding comes before any removal, so a pair that cannot be encoded leaves the stored
        // items untouched.
        json = tokens.encoded();
    } catch (const std::exception&) {
        return CredentialSaveResult::failed(SecretItemStore::invalidParameter);
    }
    CredentialSaveResult result = add(account_, json);
    // The mirror is written even when the pair's add was refused, but its status then cannot hide
    // the pair's failure.
    if (mirror_) {
        const CredentialSaveResult mirrored = add(*mirror_, tokens.accessToken);
        if (result.isSaved()) result = mirrored;
    }
    if (!result.isSaved()) return result;
    // Only a read-back proves the pair can be loaded at the next start.
    const auto stored = load();
    if (stored && *stored == tokens) return CredentialSaveResult::saved();
    return CredentialSaveResult::failed(SecretItemStore::itemNotFound);
}

void KeychainCredentialStore::save(const KeloTokens& tokens) {
    saveReportingResult(tokens);
}

std::optional<KeloTokens> KeychainCredentialStore::load() {
    const auto item = items_->copy(service_, account_);
    if (item.status != SecretItemStore::success) return std::nullopt;
    try {
        return KeloTokens::decode(item.data);
    } catch (const KeloError&) {
        return std::nullopt;
    }
}

void KeychainCredentialStore::clear() {
    items_->remove(service_, account_);
    if (mirror_) items_->remove(service_, *mirror_);
}

} // namespace KeloAPIKit
