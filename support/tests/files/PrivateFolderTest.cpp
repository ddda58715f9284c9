/*
 * Builds one scratch folder per process with subfolders of different mode and owner, a link and a
 * plain file, then puts them to the private folder functions. One table of names and reasons
 * serves twice: ensurePrivateFolder() must throw each reason inside its message, and
 * ownFolderTrouble() must return it bare. The steps depend on their order, since later checks
 * reuse the folder the first call made.
 */
#include "support/files/PrivateFolder.hpp"
#include "support/errors/SupportError.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Support;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
    // Starts zeroed, so a path lstat cannot read yields mode 0 and fails the comparison with 0700.
    // The mask below keeps the setuid, setgid and sticky bits, so a stray one shows as well.
    struct stat facts {};
    ::lstat(path.c_str(), &facts);
    return facts.st_mode & 07777;
}

} // namespace

TEST(PrivateFolder, CreatesOrAcceptsOnlyAFolderNoOneElseCanEnter) {
    const fs::path base =
        fs::path(TESSALY_BINARY_DIR) / "test-scratch" / ("private-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);

    ensurePrivateFolder(base / "fresh");
    EXPECT_EQ(modeOf(base / "fresh"), 0700u);
    ensurePrivateFolder(base / "fresh"); // existing and private: accepted

    fs::create_directory(base / "shared");
    ::chmod((base / "shared").c_str(), 01777);
    fs::create_directory(base / "target");
    ::chmod((base / "target").c_str(), 0700);
    fs::create_directory_symlink(base / "target", base / "link");
    ::close(::creat((base / "file").c_str(), 0600));
    fs::create_directory(base / "foreign");
    ::chmod((base / "foreign").c_str(), 0700);
    // Giving a folder away normally takes root; where chown is refused the folder stays ours and
    // its case is left out.
    const bool canChown = ::chown((base / "foreign").c_str(), 65534, 65534) == 0;

    struct Case {
        const char* name;
        const char* why;
    };
    std::vector<Case> cases = {{"shared", "other users may open it"},
                               {"link", "it is not a folder"},
                               {"file", "it is not a folder"}};
    if (canChown) cases.push_back({"foreign", "it belongs to another user"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ensurePrivateFolder(base / c.name);
            ADD_FAILURE() << "accepted";
        } catch (const SupportError& error) {
            EXPECT_EQ(error.description(),
                      "cannot use the temporary folder '" + (base / c.name).string() + "': " + c.why);
        }
    }

    // A folder whose files are taken as this user's own: ours and 0700 on a drive that keeps modes.
    fs::create_directory(base / "readable");
    ::chmod((base / "readable").c_str(), 0755);
    EXPECT_EQ(ownFolderTrouble(base / "fresh"), std::nullopt);
    EXPECT_EQ(ownFolderTrouble(base / "missing"), std::nullopt);
    // Joins the table only after the first loop, so mode 0755 is put to ownFolderTrouble() alone.
    cases.push_back({"readable", "other users may open it"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ownFolderTrouble(base / c.name), std::optional<std::string>(c.why));
    }

    ::setenv("TMPDIR", base.c_str(), 1);
    EXPECT_EQ(userTemporaryFolder(), base / ("tessaly-" + std::to_string(::geteuid())));
    EXPECT_EQ(modeOf(userTemporaryFolder()), 0700u);
    ::unsetenv("TMPDIR");
    fs::remove_all(base);
}
