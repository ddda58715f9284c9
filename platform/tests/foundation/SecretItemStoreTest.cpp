#include "platform/foundation/FileSecretItemStore.hpp"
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
    EXPECT_EQ(items.add("s", "a", std::string("one\0two", 7)), SecretItemStore::success);
    EXPECT_EQ(items.add("s", "a", std::string("three\0", 6)), SecretItemStore::success); // replaces
    const auto copy = items.copy("s", "a");
    EXPECT_EQ(copy.status, SecretItemStore::success);
    EXPECT_EQ(copy.data, std::string("three\0", 6));
    EXPECT_EQ(items.copy("s", "b").status, SecretItemStore::itemNotFound);
    EXPECT_EQ(items.remove("s", "a"), SecretItemStore::success);
    EXPECT_EQ(items.copy("s", "a").status, SecretItemStore::itemNotFound);
}

TEST(FileSecretItemStoreTest, NamesCannotLeaveTheFolderOrMeetEachOther) {
    SupportTest::ScratchFolder scratch;
    FileSecretItemStore items(scratch.path() / "keychain");
    const std::pair<const char*, const char*> names[] = {{"a@b", "c"}, {"a", "b@c"}, {"../..", "x"}, {"s/t", "/"}, {".", "."}};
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
    scratch.write("keychain", "a file, not a folder");
    FileSecretItemStore items(scratch.path() / "keychain");
    EXPECT_EQ(items.add("s", "a", "x"), SecretItemStore::ioFailure);
}

TEST(SecretItemStoreFallbackTest, FilesUnderTheDataHomeWhenNoKeyringAnswers) {
    SupportTest::ScratchFolder scratch;
    const auto missing = scratch.path() / "no-bus";
    KeloAPIKitTest::ScopedEnvironment environment({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + missing.string()},
                                                   {"XDG_DATA_HOME", scratch.path().string()}});
    const auto items = SecretItemStore::detect();
    ASSERT_NE(dynamic_cast<FileSecretItemStore*>(items.get()), nullptr);
    EXPECT_EQ(items->add("org.tessaly.Tessaly", "auth_tokens", "{}"), SecretItemStore::success);
    const auto folder = scratch.path() / "Tessaly" / "keychain";
    EXPECT_EQ(SecretItemStore::defaultFolder(), folder);
    EXPECT_EQ(Support::readWholeFile(folder / "org.tessaly.Tessaly@auth_tokens"), "{}");
    EXPECT_EQ(KeloAPIKitTest::modeOf(folder), "700");
}

} // namespace
} // namespace KeloAPIKit
