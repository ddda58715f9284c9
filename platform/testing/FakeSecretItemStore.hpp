#pragma once

#include "platform/foundation/SecretItemStore.hpp"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace KeloAPIKitTest {

/// Items in memory, with a call log and the keychain's failures on demand: an add refused
/// with a status for one account, a read that returns other bytes than were stored, or every
/// call refused as a keyring locked after it answered refuses them.
class FakeSecretItemStore : public KeloAPIKit::SecretItemStore {
public:
    using Key = std::pair<std::string, std::string>;

    std::int32_t remove(std::string_view service, std::string_view account) override {
        std::scoped_lock lock(mutex_);
        calls.push_back("remove " + std::string(account));
        if (locked) return ioFailure;
        return items.erase(Key(service, account)) ? success : itemNotFound;
    }
    std::int32_t add(std::string_view service, std::string_view account, std::string_view data) override {
        std::scoped_lock lock(mutex_);
        calls.push_back("add " + std::string(account));
        if (locked) return ioFailure;
        if (auto refusal = refusals.find(std::string(account)); refusal != refusals.end()) return refusal->second;
        items[Key(service, account)] = std::string(data);
        return success;
    }
    Copy copy(std::string_view service, std::string_view account) override {
        std::scoped_lock lock(mutex_);
        calls.push_back("copy " + std::string(account));
        if (locked) return {ioFailure, {}};
        const auto it = items.find(Key(service, account));
        if (it == items.end()) return {itemNotFound, {}};
        return {success, readBack.value_or(it->second)};
    }

    std::map<Key, std::string> items;
    std::map<std::string, std::int32_t> refusals; ///< account → status its add returns
    std::optional<std::string> readBack;          ///< when set, what every copy returns
    bool locked = false;                          ///< every call answers ioFailure
    std::vector<std::string> calls;

private:
    std::mutex mutex_;
};

} // namespace KeloAPIKitTest
