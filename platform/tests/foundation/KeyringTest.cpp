// Runs against a real Secret Service. The ordinary run skips it where no unlocked keyring
// answers; ctest runs it again inside a private session bus with an unlocked keyring, where
// TESSALY_KEYRING_REQUIRED turns a skip into a failure.
#include "platform/foundation/FallbackSecretItemStore.hpp"
#include "platform/foundation/FileSecretItemStore.hpp"
#include "platform/foundation/KeychainCredentialStore.hpp"
#include "platform/foundation/SecretServiceItemStore.hpp"
#include "platform/testing/RunCommand.hpp"
#include "platform/testing/ScopedEnvironment.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyring_ = SecretServiceItemStore::connect();
        if (keyring_) return;
        if (std::getenv("TESSALY_KEYRING_REQUIRED")) FAIL() << "no unlocked keyring answers";
        GTEST_SKIP() << "no unlocked keyring answers";
    }

    // One service per process, so runs never see each other's items.
    const std::string service = "org.tessaly.test." + std::to_string(::getpid());
    std::shared_ptr<SecretServiceItemStore> keyring_;
};

KeloAPIKitTest::CommandResult lookup(const std::string& service, const std::string& account) {
    return KeloAPIKitTest::runCommand("secret-tool lookup service '" + service + "' account '" + account + "'");
}

TEST_F(KeyringTest, SecretToolReadsWhatWeStoreAndWeReadWhatItStores) {
    EXPECT_EQ(keyring_->add(service, "first", "s\xC3\xA9 cret"), SecretItemStore::success);
    const auto found = lookup(service, "first");
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.output, "s\xC3\xA9 cret");

    const auto stored = KeloAPIKitTest::runCommand(
        "secret-tool store --label=peer service '" + service + "' account second", "from the peer");
    ASSERT_EQ(stored.status, 0);
    const auto copy = keyring_->copy(service, "second");
    EXPECT_EQ(copy.status, SecretItemStore::success);
    EXPECT_EQ(copy.data, "from the peer");

    EXPECT_EQ(keyring_->add(service, "first", "replaced"), SecretItemStore::success);
    EXPECT_EQ(lookup(service, "first").output, "replaced");
    EXPECT_EQ(keyring_->remove(service, "first"), SecretItemStore::success);
    EXPECT_EQ(keyring_->remove(service, "first"), SecretItemStore::itemNotFound);
    EXPECT_EQ(keyring_->copy(service, "first").status, SecretItemStore::itemNotFound);
    EXPECT_NE(lookup(service, "first").status, 0);
    keyring_->remove(service, "second");
}

TEST_F(KeyringTest, SystemStoreIsTheKeyringAndKeepsTheApplicationsPair) {
    const auto items = SecretItemStore::detect();
    auto store = KeychainCredentialStore::application(service, items);
    EXPECT_EQ(store.plainFile(), std::nullopt) << "the keyring, not a file";
    const KeloTokens tokens{"access", "refresh", 1700000000};
    EXPECT_EQ(store.saveReportingResult(tokens), CredentialSaveResult::saved());
    EXPECT_EQ(lookup(service, "auth_tokens").output, tokens.encoded());
    EXPECT_EQ(store.load(), tokens);
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_NE(lookup(service, "auth_tokens").status, 0);
}

TEST_F(KeyringTest, APairKeptInAFileMovesIntoTheKeyringAndSignOutLeavesItNowhere) {
    // A launch that found the keyring locked kept the pair in a file of the data folder.
    SupportTest::ScratchFolder data;
    const KeloAPIKitTest::ScopedEnvironment environment({{"XDG_DATA_HOME", data.path().string()}});
    const KeloTokens tokens{"access", "refresh", 1700000000, "https://api.kelo.app:443"};
    FileSecretItemStore files(SecretItemStore::defaultFolder());
    auto lockedLaunch = KeychainCredentialStore::application(service, std::make_shared<FileSecretItemStore>(files));
    ASSERT_EQ(lockedLaunch.saveReportingResult(tokens), CredentialSaveResult::saved());
    ASSERT_EQ(lockedLaunch.plainFile(), files.itemPath(service, "auth_tokens"));

    // The next launch finds the keyring: the pair is read, moved in, and the file is gone.
    auto store = KeychainCredentialStore::application(service, SecretItemStore::detect());
    EXPECT_EQ(store.load(), tokens);
    EXPECT_EQ(lookup(service, "auth_tokens").output, tokens.encoded());
    EXPECT_FALSE(std::filesystem::exists(files.itemPath(service, "auth_tokens")));
    EXPECT_EQ(store.load(), tokens);

    // Signing out with copies in both places clears both.
    ASSERT_EQ(files.add(service, "auth_tokens", tokens.encoded()), SecretItemStore::success);
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_NE(lookup(service, "auth_tokens").status, 0);
    EXPECT_FALSE(std::filesystem::exists(files.itemPath(service, "auth_tokens")));
}

TEST_F(KeyringTest, ASignOutWhileTheKeyringWasLockedClearsItAtTheNextLaunchThatReachesIt) {
    SupportTest::ScratchFolder data;
    const KeloAPIKitTest::ScopedEnvironment environment({{"XDG_DATA_HOME", data.path().string()}});
    const KeloTokens tokens{"access", "refresh", 1700000000, "https://api.kelo.app:443"};
    ASSERT_EQ(keyring_->add(service, "auth_tokens", tokens.encoded()), SecretItemStore::success);

    // A launch that found the keyring locked signs out: only the files are in reach.
    auto files = std::make_shared<FileSecretItemStore>(SecretItemStore::defaultFolder());
    auto lockedLaunch = KeychainCredentialStore::application(
        service, std::make_shared<FallbackSecretItemStore>(nullptr, files, /*keyringLocked=*/true));
    EXPECT_EQ(lockedLaunch.load(), std::nullopt);
    lockedLaunch.clear();
    EXPECT_TRUE(lockedLaunch.clearPending());
    EXPECT_EQ(lookup(service, "auth_tokens").output, tokens.encoded()) << "the locked keyring still holds it";

    // The next launch reaches the keyring: the pair is removed there, never read.
    auto store = KeychainCredentialStore::application(service, SecretItemStore::detect());
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_NE(lookup(service, "auth_tokens").status, 0);
    EXPECT_FALSE(store.clearPending());
    EXPECT_TRUE(std::filesystem::is_empty(SecretItemStore::defaultFolder()));
    // A new sign-in is kept and read as ever.
    EXPECT_EQ(store.saveReportingResult(tokens), CredentialSaveResult::saved());
    EXPECT_EQ(store.load(), tokens);
    store.clear();
}

} // namespace
} // namespace KeloAPIKit
