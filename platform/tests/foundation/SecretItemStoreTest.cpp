/*
 * Checks where secret items end up and which status each operation reports. FileSecretItemStore is
 * tested on its own for binary data, odd names and file modes; detect is tested with no keyring to
 * reach; and FallbackSecretItemStore is tested with a fake keyring placed over a file store. In
 * that pairing an item found in a file wins over the keyring, and a copy moves it there if the
 * keyring takes it.
 */
#include "platform/foundation/FallbackSecretItemStore.hpp"
#include "platform/foundation/FileSecretItemStore.hpp"
#include "platform/testing/FakeSecretItemStore.hpp"
#include "platform/testing/FileMode.hpp"
#include "platform/testing/ScopedEnvironment.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(FileSecretItemStoreTest, AddCopyRemoveWithTheKeychainsStatuses) {
    SupportTest::ScratchFolder scratch;
    FileSecretItemStore items(scratch.path() / "keychain");
    EXPECT_EQ(items.copy("s", "a").status, SecretItemStore::itemNotFound);
    EXPECT_EQ(items.remove("s", "a"), SecretItemStore::itemNotFound);
    // The length is passed because the data holds a NUL byte; built from the bare literal, the
    // string would stop at "one".
    EXPECT_EQ(items.add("s", "a", std::string("one\0two", 7)), SecretItemStore::success);
    EXPECT_EQ(items.add("s", "a", std::string("three\0", 6)), SecretItemStore::success); // replaces
    const auto copy = items.copy("s", "a");
    EXPECT_EQ(copy.status, SecretItemStore::success);
    // Six bytes: the trailing NUL must come back too, and nothing of the longer earlier value may
    // remain.
    EXPECT_EQ(copy.data, std::string("three\0", 6));
    EXPECT_EQ(items.copy("s", "b").status, SecretItemStore::itemNotFound);
    EXPECT_EQ(items.remove("s", "a"), SecretItemStore::success);
    EXPECT_EQ(items.copy("s", "a").status, SecretItemStore::itemNotFound);
}

TEST(FileSecretItemStoreTest, NamesCannotLeaveTheFolderOrMeetEachOther) {
    SupportTest::ScratchFolder scratch;
    FileSecretItemStore items(scratch.path() / "keychain");
    // Joined plainly with "@", the first two pairs would both be "a@b@c". The others hold slashes
    // or dots that could lead out of the folder if used as a path.
    const std::pair<const char*, const char*> names[] = {{"a@b", "c"}, {"a", "b@c"}, {"../..", "x"}, {"s/t", "/"}, {".", "."}};
    // Everything is added before anything is read, so two names sharing a file would show up as
    // one value overwritten by the other.
    for (const auto& [service, account] : names)
        EXPECT_EQ(items.add(service, account, std::string(service) + "|" + account), SecretItemStore::success);
    for (const auto& [service, account] : names) {
        SCOPED_TRACE(std::string(service) + " " + account);
        EXPECT_EQ(items.itemPath(service, account).parent_path(), scratch.path() / "keychain");
        EXPECT_EQ(items.copy(service, account).data, std::string(service) + "|" + account);
        EXPECT_EQ(KeloAPIKitTest::modeOf(items.itemPath(service, account)), "600");
    }
    EXPECT_EQ(KeloAPIKitTest::modeOf(scratch.path() / "keychain"), "700");
}

TEST(FileSecretItemStoreTest, UnwritableFolderIsAnIOFailure) {
    SupportTest::ScratchFolder scratch;
    // A plain file sits where the folder should be, so the folder can't be made.
    scratch.write("keychain", "a file, not a folder");
    FileSecretItemStore items(scratch.path() / "keychain");
    EXPECT_EQ(items.add("s", "a", "x"), SecretItemStore::ioFailure);
}

TEST(SecretItemStoreFallbackTest, FilesUnderTheDataHomeWhenNoKeyringAnswers) {
    SupportTest::ScratchFolder scratch;
    // Nothing is created at this path, so no session bus answers there. Both variables must be set
    // before detect is called, since they decide which store it picks and where its files go.
    const auto missing = scratch.path() / "no-bus";
    KeloAPIKitTest::ScopedEnvironment environment({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + missing.string()},
                                                   {"XDG_DATA_HOME", scratch.path().string()}});
    const auto items = SecretItemStore::detect();
    const auto folder = scratch.path() / "Tessaly" / "keychain";
    EXPECT_EQ(items->itemFile("org.tessaly.Tessaly", "auth_tokens"), folder / "org.tessaly.Tessaly@auth_tokens");
    EXPECT_EQ(items->add("org.tessaly.Tessaly", "auth_tokens", "{}"), SecretItemStore::success);
    EXPECT_EQ(SecretItemStore::defaultFolder(), folder);
    EXPECT_EQ(Support::readWholeFile(folder / "org.tessaly.Tessaly@auth_tokens"), "{}");
    EXPECT_EQ(KeloAPIKitTest::modeOf(folder), "700");
}

/// A keyring (FakeSecretItemStore) over the files an earlier launch without it left.
struct LaunchWithKeyring {
    // Members are built in this order: files needs the scratch path, and items needs both stores.
    SupportTest::ScratchFolder scratch;
    std::shared_ptr<FileSecretItemStore> files = std::make_shared<FileSecretItemStore>(scratch.path() / "keychain");
    std::shared_ptr<KeloAPIKitTest::FakeSecretItemStore> keyring = std::make_shared<KeloAPIKitTest::FakeSecretItemStore>();
    FallbackSecretItemStore items{keyring, files};

    // This and inKeyring ask one store directly. Going through items.copy could move the item and
    // so change what is being checked.
    bool inFile(const char* account) const { return files->copy("s", account).status == SecretItemStore::success; }
    std::optional<std::string> inKeyring(const char* account) const {
        const auto found = keyring->items.find({"s", account});
        if (found == keyring->items.end()) return std::nullopt;
        return found->second;
    }
};

TEST(FallbackSecretItemStoreTest, AnItemLeftInAFileMovesIntoTheKeyringWhenItAnswers) {
    LaunchWithKeyring launch;
    launch.keyring->items[{"s", "a"}] = "older, from the keyring's last launch";
    ASSERT_EQ(launch.files->add("s", "a", "newer, kept in a file"), SecretItemStore::success);
    const auto copy = launch.items.copy("s", "a");
    EXPECT_EQ(copy.status, SecretItemStore::success);
    EXPECT_EQ(copy.data, "newer, kept in a file");
    EXPECT_EQ(launch.inKeyring("a"), "newer, kept in a file");
    EXPECT_FALSE(launch.inFile("a"));
    // The file is gone by now, so this read comes from the keyring.
    EXPECT_EQ(launch.items.copy("s", "a").data, "newer, kept in a file");
    EXPECT_EQ(launch.items.itemFile("s", "a"), std::nullopt);

    // A keyring that refuses the item leaves the file as the one copy.
    ASSERT_EQ(launch.files->add("s", "b", "kept"), SecretItemStore::success);
    launch.keyring->refusals["b"] = SecretItemStore::ioFailure;
    EXPECT_EQ(launch.items.copy("s", "b").data, "kept");
    EXPECT_TRUE(launch.inFile("b"));
}

TEST(FallbackSecretItemStoreTest, RemovingClearsTheKeyringAndTheFile) {
    LaunchWithKeyring launch;
    launch.keyring->items[{"s", "a"}] = "in the keyring";
    ASSERT_EQ(launch.files->add("s", "a", "in a file"), SecretItemStore::success);
    EXPECT_EQ(launch.items.remove("s", "a"), SecretItemStore::success);
    EXPECT_EQ(launch.inKeyring("a"), std::nullopt);
    EXPECT_FALSE(launch.inFile("a"));
    // With both copies gone a second removal finds nothing; had one stayed behind, the secret
    // would come back on the next copy.
    EXPECT_EQ(launch.items.remove("s", "a"), SecretItemStore::itemNotFound);
    EXPECT_EQ(launch.items.copy("s", "a").status, SecretItemStore::itemNotFound);

    ASSERT_EQ(launch.files->add("s", "file only", "x"), SecretItemStore::success);
    EXPECT_EQ(launch.items.remove("s", "file only"), SecretItemStore::success);
    EXPECT_FALSE(launch.inFile("file only"));
}

TEST(FallbackSecretItemStoreTest, AnItemAddedToTheKeyringLeavesNoCopyInAFile) {
    LaunchWithKeyring launch;
    // A copy prefers the file, so if this old value stayed there it would replace the fresh one in
    // the keyring at the next read.
    ASSERT_EQ(launch.files->add("s", "a", "stale"), SecretItemStore::success);
    EXPECT_EQ(launch.items.add("s", "a", "fresh"), SecretItemStore::success);
    EXPECT_EQ(launch.inKeyring("a"), "fresh");
    EXPECT_FALSE(launch.inFile("a"));
    // Refused by the keyring: reported, and nothing is written to a file instead.
    launch.keyring->refusals["b"] = SecretItemStore::ioFailure;
    EXPECT_EQ(launch.items.add("s", "b", "x"), SecretItemStore::ioFailure);
    EXPECT_FALSE(launch.inFile("b"));
}

TEST(FallbackSecretItemStoreTest, WithoutAKeyringEveryItemIsAFileAndSaysSo) {
    SupportTest::ScratchFolder scratch;
    auto files = std::make_shared<FileSecretItemStore>(scratch.path() / "keychain");
    // A null keyring is allowed and means that the file store does the whole work.
    FallbackSecretItemStore items(nullptr, files);
    EXPECT_EQ(items.add("s", "a", "x"), SecretItemStore::success);
    EXPECT_EQ(Support::readWholeFile(files->itemPath("s", "a")), "x");
    // Unlike after a move into the keyring, itemFile names a path here, which tells the caller
    // that the item is kept in a file.
    EXPECT_EQ(items.itemFile("s", "a"), files->itemPath("s", "a"));
    EXPECT_EQ(items.copy("s", "a").data, "x");
    EXPECT_EQ(items.remove("s", "a"), SecretItemStore::success);
    EXPECT_EQ(items.copy("s", "a").status, SecretItemStore::itemNotFound);
}

} // namespace
} // namespace KeloAPIKit
