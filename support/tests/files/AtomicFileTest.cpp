#include "support/files/AtomicFile.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFileTest {

namespace fs = std::filesystem;
using Support::removeInterruptedWrites;
using Support::writeFileAtomically;

mode_t permissionsOf(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
    return facts.st_mode & 07777;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

/// Sets the umask for one scope and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

TEST(AtomicFile, AFileKeepsTheModeOfTheOneItReplacesOrTakesTheUmasks) {
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<mode_t> existing; ///< the mode of the file written over; none: a new file
        std::optional<unsigned> mode;   ///< what the caller asks for
        mode_t expected;
    };
    const Case cases[] = {
        {"a new file under a group umask", 027, std::nullopt, std::nullopt, 0640},
        {"a new file under a private umask", 077, std::nullopt, std::nullopt, 0600},
        {"a new file under the usual umask", 022, std::nullopt, std::nullopt, 0644},
        {"a private file stays private", 022, 0600, std::nullopt, 0600},
        {"a shared file stays shared under a private umask", 077, 0664, std::nullopt, 0664},
        {"a token file is private whatever the umask", 0, std::nullopt, 0600u, 0600},
        {"a token written over a shared file", 022, 0644, 0600u, 0600},
        {"an asked-for mode beats a private umask", 077, std::nullopt, 0644u, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SupportTest::ScratchFolder folder;
        const fs::path file = folder / "doc.kelo";
        if (c.existing) {
            writeFileAtomically(file, "old", 0600);
            ASSERT_EQ(::chmod(file.c_str(), *c.existing), 0);
        }
        {
            ScopedUmask mask(c.umask);
            if (c.mode)
                writeFileAtomically(file, "new", *c.mode);
            else
                writeFileAtomically(file, "new");
        }
        EXPECT_EQ(permissionsOf(file), c.expected);
        EXPECT_EQ(Support::readWholeFile(file), "new");
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"doc.kelo"});
    }
}

TEST(AtomicFile, ALinkInThePlaceOfTheFileIsReplacedNotFollowed) {
    SupportTest::ScratchFolder folder;
    const fs::path elsewhere = folder.write("elsewhere.kelo", "theirs");
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
    fs::create_symlink(elsewhere, folder / "doc.kelo");
    {
        ScopedUmask mask(022);
        writeFileAtomically(folder / "doc.kelo", "ours");
    }
    EXPECT_FALSE(fs::is_symlink(folder / "doc.kelo"));
    EXPECT_EQ(permissionsOf(folder / "doc.kelo"), 0644u);
    EXPECT_EQ(Support::readWholeFile(elsewhere), "theirs");
}

TEST(AtomicFile, OnlyOurOwnLeftoversAreRemoved) {
    SupportTest::ScratchFolder folder;
    const std::string partial = Support::TemporaryName::make("partial"),
                      staging = Support::TemporaryName::make("staging"),
                      replaced = Support::TemporaryName::make("replaced");
    folder.write(partial, "half a file");
    fs::create_directories(folder / staging / "Session");
    folder.write(staging + "/Session/Master.wav", "half a delivery");
    fs::create_directory(folder / replaced);
    // Prints the DAW exported under our hidden name, with the suffixes it adds.
    const std::string exported = Support::TemporaryName::make("export");
    folder.write(exported + ".wav", "a print without its receipt");
    folder.write(exported + " (Print Bus).wav", "a print without its receipt");
    const char* others[] = {
        ".notes.backup",           // a person's hidden files
        ".config.abcdef",
        ".spec-sheet.kelo.Ab3dE9", // six letters alone say nothing of who wrote it
        ".tessaly-partial-notes",
        ".tessaly-export-notes.wav",
        "spec-sheet.kelo",
    };
    for (const char* name : others)
        folder.write(name, "the user's");
    folder.write("target", "kept");
    const std::string link = Support::TemporaryName::make("partial");
    fs::create_symlink(folder / "target", folder / link);
    // A write under way holds its temporary.
    const std::string held = Support::TemporaryName::make("partial");
    const int fd = ::open((folder / held).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    EXPECT_EQ(removeInterruptedWrites(folder.path()), 4u);
    std::set<std::string> expected(std::begin(others), std::end(others));
    // A folder a delivery moved aside is left to the delivery's own sweep.
    expected.insert({"target", link, held, replaced});
    EXPECT_EQ(namesIn(folder.path()), expected);
    EXPECT_EQ(Support::readWholeFile(folder / "target"), "kept");
    ::close(fd);
    EXPECT_EQ(removeInterruptedWrites(folder.path()), 1u);

    EXPECT_EQ(removeInterruptedWrites(folder / "missing"), 0u);
}

} // namespace AtomicFileTest
