/*
 * Checks how a pair of tokens is kept in a JSON file that other programs may also write to. The
 * tests place a file in a scratch folder, run load, save or clear on it, and compare the loaded
 * tokens, the exact bytes or the file mode. Loading accepts only an object with two non-empty
 * token strings. Saving and clearing change the store's own keys and leave the others as they
 * were. They differ on a file that is missing or holds no object: save writes a new one, clear
 * leaves things alone.
 */
#include "platform/foundation/FileCredentialStore.hpp"
#include "platform/testing/FileMode.hpp"
#include "platform/testing/ScopedEnvironment.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

// Has no origin, so saving it also shows what happens to an origin already in the file.
const KeloTokens pair{"acc", "ref", 1700000000};

TEST(FileCredentialStoreTest, LoadsOnlyTwoNonEmptyTokenStrings) {
    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: no file
        std::optional<KeloTokens> expected;
    };
    // A bad token makes the whole load fail, while a bad expiry or origin only falls back to 0 or
    // to no origin. Fractions are cut toward zero, so 1000.9 gives 1000 and -2.5 gives -2. The
    // largest 64-bit signed value is kept, but 18446744073709551615 does not fit and gives 0.
    const Case cases[] = {
        {"fraction dropped", R"({"access_token":"a","refresh_token":"r","expires_at":1000.9})", KeloTokens{"a", "r", 1000}},
        {"negative fraction toward zero", R"({"access_token":"a","refresh_token":"r","expires_at":-2.5})", KeloTokens{"a", "r", -2}},
        {"no expiry", R"({"access_token":"a","refresh_token":"r","theme":"dark"})", KeloTokens{"a", "r", 0}},
        {"expiry not a number", R"({"access_token":"a","refresh_token":"r","expires_at":"1000"})", KeloTokens{"a", "r", 0}},
        {"expiry beyond 64 bits", R"({"access_token":"a","refresh_token":"r","expires_at":1e30})", KeloTokens{"a", "r", 0}},
        {"unsigned beyond int64", R"({"access_token":"a","refresh_token":"r","expires_at":18446744073709551615})", KeloTokens{"a", "r", 0}},
        {"largest int64", R"({"access_token":"a","refresh_token":"r","expires_at":9223372036854775807})", KeloTokens{"a", "r", INT64_MAX}},
        {"empty access token", R"({"access_token":"","refresh_token":"r","expires_at":1})", std::nullopt},
        {"refresh token not a string", R"({"access_token":"a","refresh_token":5})", std::nullopt},
        {"missing refresh token", R"({"access_token":"a"})", std::nullopt},
        {"array root", R"([{"access_token":"a","refresh_token":"r"}])", std::nullopt},
        {"invalid text", "{\"access_token\":", std::nullopt},
        {"no file", std::nullopt, std::nullopt},
        {"with its origin", R"({"access_token":"a","refresh_token":"r","origin":"http://127.0.0.1:8787"})",
         KeloTokens{"a", "r", 0, "http://127.0.0.1:8787"}},
        {"an origin that is no text", R"({"access_token":"a","refresh_token":"r","origin":1})", KeloTokens{"a", "r", 0}},
        {"an empty origin", R"({"access_token":"a","refresh_token":"r","origin":""})", KeloTokens{"a", "r", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SupportTest::ScratchFolder scratch;
        // The "no file" case skips this, so load meets a path that does not exist.
        if (c.content) scratch.write("credentials.json", *c.content);
        EXPECT_EQ(FileCredentialStore(scratch.path() / "credentials.json").load(), c.expected);
    }
}

TEST(FileCredentialStoreTest, SaveKeepsForeignKeysExactly) {
    SupportTest::ScratchFolder scratch;
    const auto file = scratch.path() / "credentials.json";
    // The integers are ones a double would spoil: 9007199254740993 is 2^53 + 1 and would come back
    // as 9007199254740992. Of the store's own keys, two are stale and refresh_token is absent, so
    // saving has to both replace and add.
    const std::string foreign =
        R"({"theme":"dark","big":18446744073709551615,"above53":9007199254740993,"min":-9223372036854775808,)"
        R"("fraction":0.1,"nested":{"list":[1,"two",null,true]},"access_token":"stale","expires_at":5})";
    scratch.write("credentials.json", foreign);
    FileCredentialStore store(file);
    EXPECT_EQ(store.saveReportingResult(pair), CredentialSaveResult::saved());
    EXPECT_EQ(store.load(), pair);
    // Python's json keeps integers of any size, so it sees whether a digit moved.
    const std::string verdict = KeloAPIKitTest::runPython(
        "import json, sys\n"
        "before, after = sys.stdin.read().split('\\n', 1)\n"
        "before, after = json.loads(before), json.loads(after)\n"
        "owned = {'access_token', 'refresh_token', 'expires_at'}\n"
        "print({k: v for k, v in before.items() if k not in owned} == {k: v for k, v in after.items() if k not in owned},\n"
        "      after['access_token'], after['refresh_token'], after['expires_at'], type(after['expires_at']).__name__)\n",
        foreign + "\n" + Support::readWholeFile(file));
    // True means that the foreign keys match before and after. The final int shows that the expiry
    // was written as an integer and not as a float such as 1700000000.0.
    EXPECT_EQ(verdict, "True acc ref 1700000000 int\n");
}

TEST(FileCredentialStoreTest, TheOriginIsSavedWithItsPairAndGoesWithIt) {
    SupportTest::ScratchFolder scratch;
    FileCredentialStore store(scratch.path() / "credentials.json");
    const KeloTokens issued{"acc", "ref", 1700000000, "http://127.0.0.1:8787"};
    store.save(issued);
    EXPECT_EQ(store.load(), issued);
    // Compares the bytes, which pins compact output with sorted keys.
    EXPECT_EQ(Support::readWholeFile(store.file()),
              R"({"access_token":"acc","expires_at":1700000000,"origin":"http://127.0.0.1:8787","refresh_token":"ref"})");
    // A pair without one does not take over the origin of the pair it replaces.
    store.save(pair);
    // An origin left over from the earlier save would be loaded here and make the two differ.
    EXPECT_EQ(store.load(), pair);
    store.save(issued);
    store.clear();
    // Clearing blanks the three token keys but removes the origin key entirely.
    EXPECT_EQ(Support::readWholeFile(store.file()), R"({"access_token":"","expires_at":0,"refresh_token":""})");
}

TEST(FileCredentialStoreTest, SaveOverAnythingButAnObjectWritesTheThreeKeys) {
    // An array, broken text, a bare string and an empty file have no members to keep, so all four
    // end up with the same fresh object.
    for (const char* content : {"[1,2]", "not json", "\"text\"", ""}) {
        SCOPED_TRACE(content);
        SupportTest::ScratchFolder scratch;
        scratch.write("credentials.json", content);
        FileCredentialStore store(scratch.path() / "credentials.json");
        store.save(pair);
        EXPECT_EQ(Support::readWholeFile(store.file()),
                  R"({"access_token":"acc","expires_at":1700000000,"refresh_token":"ref"})");
    }
}

TEST(FileCredentialStoreTest, CreatesAPrivateFolderAndFile) {
    SupportTest::ScratchFolder scratch;
    // Neither level of this folder exists yet, so saving has to create both.
    const auto folder = scratch.path() / "share" / "kelo";
    FileCredentialStore store(folder / "credentials.json");
    EXPECT_EQ(store.saveReportingResult(pair), CredentialSaveResult::saved());
    // Access is for the owner alone: 700 on the folder and 600 on the file.
    EXPECT_EQ(KeloAPIKitTest::modeOf(folder), "700");
    EXPECT_EQ(KeloAPIKitTest::modeOf(store.file()), "600");
    // A file another program left readable is replaced by a private one.
    Support::writeFileAtomically(store.file(), R"({"theme":"dark"})", 0644);
    store.save(pair);
    EXPECT_EQ(KeloAPIKitTest::modeOf(store.file()), "600");
    // Clearing rewrites the file as well, so the private mode must survive that path too.
    store.clear();
    EXPECT_EQ(KeloAPIKitTest::modeOf(store.file()), "600");
}

TEST(FileCredentialStoreTest, FailedWriteIsReported) {
    SupportTest::ScratchFolder scratch;
    // A regular file stands where a parent folder is needed, so the folders below it cannot be
    // created and the write fails whatever the user's rights.
    scratch.write("blocker", "a file where the folder should be");
    FileCredentialStore store(scratch.path() / "blocker" / "kelo" / "credentials.json");
    // The failure comes back as a value with its code, not as an exception.
    EXPECT_EQ(store.saveReportingResult(pair), CredentialSaveResult::failed(-36));
    store.save(pair); // nothing to report, and nothing thrown
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST(FileCredentialStoreTest, ClearBlanksTheTokensOfAnExistingFileOnly) {
    SupportTest::ScratchFolder scratch;
    FileCredentialStore missing(scratch.path() / "kelo" / "credentials.json");
    // Clearing with nothing stored must not create the folder as a side effect.
    missing.clear();
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "kelo"));

    scratch.write("credentials.json", R"({"access_token":"a","refresh_token":"r","expires_at":9,"theme":"dark"})");
    FileCredentialStore store(scratch.path() / "credentials.json");
    store.clear();
    EXPECT_EQ(Support::readWholeFile(store.file()),
              R"({"access_token":"","expires_at":0,"refresh_token":"","theme":"dark"})");
    // The file is still there, but its blank tokens fail the non-empty rule of load, so it reads
    // as no credentials.
    EXPECT_EQ(store.load(), std::nullopt);

    // A root that is no object holds no tokens to blank, so clear leaves the text alone, where
    // save would have replaced it.
    scratch.write("credentials.json", "[]");
    store.clear();
    EXPECT_EQ(Support::readWholeFile(store.file()), "[]");
}

TEST(FileCredentialStoreTest, DefaultLocationIsUnderTheDataHome) {
    // The first value is XDG_DATA_HOME. A relative path there counts as unset, as the XDG base
    // directory rules require, and the location falls back to .local/share under HOME.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"/data/home", "/data/home/kelo/credentials.json"},
        {"relative/is/ignored", "/home/someone/.local/share/kelo/credentials.json"},
        {std::nullopt, "/home/someone/.local/share/kelo/credentials.json"},
    };
    for (const auto& [dataHome, expected] : cases) {
        SCOPED_TRACE(dataHome.value_or("unset"));
        // HOME is set as well, so the fallback does not depend on the account that runs the tests.
        KeloAPIKitTest::ScopedEnvironment environment({{"XDG_DATA_HOME", dataHome}, {"HOME", "/home/someone"}});
        EXPECT_EQ(FileCredentialStore::defaultLocation(), expected);
    }
}

} // namespace
} // namespace KeloAPIKit
