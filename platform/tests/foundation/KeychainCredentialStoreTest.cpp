/*
 * Tests how the credential store keeps a token pair as one JSON item, with an optional second item
 * that mirrors the bare access token. A save encodes the pair first, then replaces the items and
 * reads the pair back, and its result carries the status of whatever went wrong. A fake item store
 * records the calls, refuses chosen adds and supplies false read-backs, so both the order of steps
 * and the failure paths can be checked. The last test repeats the round trip on real files to
 * check their permissions.
 */
#include "platform/foundation/FileSecretItemStore.hpp"
#include "platform/foundation/KeychainCredentialStore.hpp"
#include "platform/testing/FakeSecretItemStore.hpp"
#include "platform/testing/FileMode.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace KeychainCredentialStoreTests {

using KeloAPIKitTest::FakeSecretItemStore;
using Strings = std::vector<std::string>;

const KeloTokens oldPair{"old-access", "old-refresh", 100};
const KeloTokens newPair{"new-access", "new-refresh", 1700000000};

// The test and the store share one fake, so a test can look at the raw items behind the store's
// back. The fake has to be declared before the store, because members are initialized in that
// order and the store is built from it. The item readers use at(), which throws when the item is
// absent.
struct Keychain {
    std::shared_ptr<FakeSecretItemStore> items = std::make_shared<FakeSecretItemStore>();
    KeychainCredentialStore store{"app.test", "auth_tokens", "access_token", items};
    std::string pairItem() const { return items->items.at({"app.test", "auth_tokens"}); }
    std::string mirrorItem() const { return items->items.at({"app.test", "access_token"}); }
};

TEST(KeychainCredentialStoreTest, SaveReplacesBothItemsAndReadsThePairBack) {
    Keychain keychain;
    keychain.store.save(oldPair);
    // Forgets the calls of the first save, so that the list below belongs to the replacing save
    // alone.
    keychain.items->calls.clear();
    EXPECT_EQ(keychain.store.saveReportingResult(newPair), CredentialSaveResult::saved());
    EXPECT_EQ(keychain.items->calls,
              (Strings{"remove auth_tokens", "add auth_tokens", "remove access_token", "add access_token", "copy auth_tokens"}));
    EXPECT_EQ(keychain.pairItem(), R"({"access_token":"new-access","refresh_token":"new-refresh","expires_at":1700000000})");
    EXPECT_EQ(keychain.mirrorItem(), "new-access");
    EXPECT_EQ(keychain.store.load(), newPair);
}

TEST(KeychainCredentialStoreTest, RefusedAddsReportTheKeychainsStatus) {
    struct Case {
        const char* name;
        std::map<std::string, std::int32_t> refusals;
        std::int32_t expected;
        bool mirrorWritten;
    };
    // A refused pair does not stop the mirror from being written, and when both adds fail the
    // pair's status wins: -25308 is reported, not -34.
    const Case cases[] = {
        {"pair refused, mirror still written", {{"auth_tokens", -25308}}, -25308, true},
        {"only the mirror refused", {{"access_token", -34}}, -34, false},
        {"both refused: the pair's status", {{"auth_tokens", -25308}, {"access_token", -34}}, -25308, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keychain keychain;
        keychain.items->refusals = c.refusals;
        EXPECT_EQ(keychain.store.saveReportingResult(newPair), CredentialSaveResult::failed(c.expected));
        EXPECT_EQ(keychain.items->items.count({"app.test", "access_token"}), c.mirrorWritten ? 1u : 0u);
        // A failed add is never followed by a read-back.
        EXPECT_EQ(std::count(keychain.items->calls.begin(), keychain.items->calls.end(), "copy auth_tokens"), 0);
    }
}

TEST(KeychainCredentialStoreTest, ReadBackThatDoesNotGiveThePairIsItemNotFound) {
    // The first text is a well-formed pair that differs from the saved one in its expiry alone, 1
    // instead of 1700000000, so the check has to compare the whole pair. The second does not
    // decode at all.
    for (const std::string& readBack : {KeloTokens{"new-access", "new-refresh", 1}.encoded(), std::string("garbage")}) {
        SCOPED_TRACE(readBack);
        Keychain keychain;
        keychain.items->readBack = readBack;
        EXPECT_EQ(keychain.store.saveReportingResult(newPair), CredentialSaveResult::failed(-25300));
    }
}

TEST(KeychainCredentialStoreTest, PairThatCannotBeEncodedChangesNothing) {
    Keychain keychain;
    keychain.store.save(oldPair);
    keychain.items->calls.clear();
    // The byte FF cannot occur in UTF-8, so encoding fails. That has to happen before the old item
    // is removed, or a failed save would cost the user the pair already stored.
    EXPECT_EQ(keychain.store.saveReportingResult({"bad \xFF utf-8", "r", 1}), CredentialSaveResult::failed(-50));
    EXPECT_TRUE(keychain.items->calls.empty());
    EXPECT_EQ(keychain.store.load(), oldPair);
}

TEST(KeychainCredentialStoreTest, LoadIsNoneWithoutAReadablePair) {
    Keychain keychain;
    EXPECT_EQ(keychain.store.load(), std::nullopt);
    // This is valid JSON but lacks the refresh token and the expiry. Load turns the decoding error
    // into no pair instead of letting it escape.
    keychain.items->items[{"app.test", "auth_tokens"}] = "{\"access_token\":\"a\"}";
    EXPECT_EQ(keychain.store.load(), std::nullopt);
    keychain.items->items[{"app.test", "auth_tokens"}] = "not json";
    EXPECT_EQ(keychain.store.load(), std::nullopt);
}

TEST(KeychainCredentialStoreTest, ClearRemovesThePairAndTheMirror) {
    Keychain keychain;
    keychain.store.save(newPair);
    keychain.store.clear();
    EXPECT_TRUE(keychain.items->items.empty());
    EXPECT_EQ(keychain.store.load(), std::nullopt);
}

TEST(KeychainCredentialStoreTest, ApplicationStoreWritesNoMirror) {
    auto items = std::make_shared<FakeSecretItemStore>();
    auto store = KeychainCredentialStore::application("org.tessaly.Tessaly", items);
    EXPECT_EQ(store.saveReportingResult(newPair), CredentialSaveResult::saved());
    // Without a mirror account the save takes three calls instead of five.
    EXPECT_EQ(items->calls, (Strings{"remove auth_tokens", "add auth_tokens", "copy auth_tokens"}));
    EXPECT_EQ(items->items.size(), 1u);
    EXPECT_EQ(items->items.begin()->first, (FakeSecretItemStore::Key{"org.tessaly.Tessaly", "auth_tokens"}));
    store.clear();
    EXPECT_EQ(items->calls.back(), "remove auth_tokens");
}

TEST(KeychainCredentialStoreTest, FileBackEndKeepsItemsPrivate) {
    SupportTest::ScratchFolder scratch;
    // Two folder levels below the scratch folder that the test does not create itself; the file
    // store has to make them.
    const auto folder = scratch.path() / "Tessaly" / "keychain";
    auto items = std::make_shared<FileSecretItemStore>(folder);
    KeychainCredentialStore store("app.test", "auth_tokens", "access_token", items);
    EXPECT_EQ(store.saveReportingResult(newPair), CredentialSaveResult::saved());
    EXPECT_EQ(store.load(), newPair);
    // The folder is open to its owner alone, and so is the item file, which is readable and
    // writable but not executable.
    EXPECT_EQ(KeloAPIKitTest::modeOf(folder), "700");
    EXPECT_EQ(KeloAPIKitTest::modeOf(items->itemPath("app.test", "auth_tokens")), "600");
    EXPECT_EQ(Support::readWholeFile(items->itemPath("app.test", "access_token")), "new-access");
    store.clear();
    // Both files are gone but the folder stays; is_empty would throw if the folder were missing.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

} // namespace KeychainCredentialStoreTests
} // namespace KeloAPIKit
