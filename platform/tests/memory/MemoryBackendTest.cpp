#include "platform/memory/MemoryBackend.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/memory/AppColorAccents.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

// A store that counts how often it is touched.
class CountingStore : public MemoryCredentialStore {
public:
    std::optional<KeloTokens> load() override {
        ++loads;
        return MemoryCredentialStore::load();
    }
    void save(const KeloTokens& tokens) override {
        ++saves;
        MemoryCredentialStore::save(tokens);
    }
    int loads = 0;
    int saves = 0;
};

MemoryBackend backendOver(std::shared_ptr<CredentialStore> store) {
    return MemoryBackend(MemorySeed::demo(), std::move(store), *URL::parse("https://halvorne.example"));
}

TEST(MemoryBackendTest, MakingTheBackEndLeavesTheStoreAlone) {
    auto store = std::make_shared<CountingStore>();
    const MemoryBackend backend = backendOver(store);
    EXPECT_EQ(store->loads, 0);
    EXPECT_EQ(store->saves, 0);
    EXPECT_EQ(backend.credentialSaveLog()->value(), std::nullopt);
    EXPECT_EQ(backend.webOrigin().text(), "https://halvorne.example");
}

TEST(MemoryBackendTest, TheGateOpensOnlyWhileAPairIsStored) {
    auto store = std::make_shared<MemoryCredentialStore>();
    const MemoryBackend backend = backendOver(store);
    EXPECT_THROW(
        {
            try {
                backend.gate().check();
            } catch (const KeloError& error) {
                EXPECT_EQ(error, KeloError::unauthorized());
                throw;
            }
        },
        KeloError);

    // Any pair opens it, however stale: the gate reads presence, not expiry.
    store->save(KeloTokens{"a", "r", 0});
    EXPECT_NO_THROW(backend.gate().check());

    store->clear();
    EXPECT_THROW(backend.gate().check(), KeloError);
}

TEST(MemoryBackendTest, EveryGateOfOneBackEndSharesItsStateAndStore) {
    auto store = std::make_shared<MemoryCredentialStore>();
    const MemoryBackend backend = backendOver(store);
    const std::string first = backend.state()->nextId("f");
    EXPECT_EQ(backend.state()->nextId("f"), "f-102");
    EXPECT_EQ(first, "f-101");
    const MemoryGate before = backend.gate();
    store->save(backend.state()->mintTokens());
    EXPECT_NO_THROW(before.check());
}

TEST(MemoryBackendTest, AppColoursMapToTheirAccents) {
    EXPECT_EQ(appColorAccents().size(), 12u);
    EXPECT_EQ(appColorAccents().at("blue-purple"), "#3b82f6");
    EXPECT_EQ(appColorAccents().at("blue-cyan"), "#3b82f6");
    EXPECT_EQ(appColorAccents().at("orange-yellow"), "#f97316");
    EXPECT_EQ(appColorAccents().find("blue"), appColorAccents().end());
}

} // namespace
} // namespace KeloAPIKit
