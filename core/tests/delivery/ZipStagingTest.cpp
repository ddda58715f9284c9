/*
 * Follows a staging folder through its life: new and empty in the private folder, gone with its
 * ZipStaging object, or swept by removeLeftovers once its owner was killed. A forked child that
 * kills itself supplies the abandoned folder. Each test builds a PrivateTemporary before any
 * ZipStaging, because that points the environment at a scratch folder; the sweep and the counts
 * then meet only what the test made.
 */
#include "core/delivery/ZipStaging.hpp"

#include "core/testing/TestSupport.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/TemporaryName.hpp"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ZipStagingTest {

using TessalyCore::ZipStaging;
using TessalyCoreTest::ScratchFolder;
using TessalyCoreTest::writeBytes;
namespace fs = std::filesystem;

void place(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    writeBytes(file, bytes);
}

/// XDG_STATE_HOME, and TMPDIR where earlier versions staged, pointed at a scratch folder for one
/// test.
struct PrivateTemporary {
    // Declared first, so it is destroyed last, after the destructor has put the environment back.
    ScratchFolder scratch{"zip-staging"};
    fs::path folder;
    fs::path earlier;
    // The value to put back. Empty stands for unset as well as set to nothing, and both end as
    // unset.
    std::string state;
    PrivateTemporary() {
        // Copied into a string, since the pointer from getenv may not outlive the setenv below.
        if (const char* given = std::getenv("XDG_STATE_HOME")) state = given;
        ::setenv("XDG_STATE_HOME", (scratch.path() / "state").c_str(), 1);
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
        // Asked for only after both variables are set, as the paths follow from them.
        folder = ZipStaging::parent().path();
        ZipStaging::parent().open();
        earlier = Support::userTemporaryFolder();
    }
    ~PrivateTemporary() {
        ::unsetenv("TMPDIR");
        if (state.empty())
            ::unsetenv("XDG_STATE_HOME");
        else
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
};

TEST(ZipStaging, TheStartRemovesWhatAKilledDeliveryLeftButNotAFolderInUse) {
    PrivateTemporary temporary;
    // A delivery killed while it staged its files.
    const pid_t child = ::fork();
    // SIGKILL cannot be caught, so the destructor of staging never runs and the folder stays
    // behind. _exit is reached only if the kill fails, and keeps the child from running on into
    // the parent's tests.
    if (child == 0) {
        ZipStaging staging;
        place(staging.path() / "Session" / "Master.wav", "half a print");
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // Waiting makes sure that the owner is dead before the sweep. WIFSIGNALED then tells the kill
    // from the _exit(1).
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    fs::path killed;
    // Must run before other folders are placed here: the child's folder is then the one entry to
    // find.
    for (const auto& entry : fs::directory_iterator(temporary.folder))
        killed = entry.path();
    ASSERT_TRUE(fs::exists(killed / "Session" / "Master.wav"));
    place(temporary.folder / "tessaly-zip-run-1" / "Session" / "Master.wav", "left by an earlier version");
    // Where earlier versions staged in the user's temporary folder.
    place(temporary.earlier / Support::TemporaryName::make("staging") / "Master.wav", "staged before this version");
    fs::create_directory(temporary.folder / "notes"); // not a staging folder
    fs::create_directory(temporary.folder / ".notes.backup");
    fs::create_directory(temporary.earlier / "notes");

    fs::path underWayPath;
    {
        // Lives in a block of its own, so its destructor runs before the last check, which needs
        // the path copied outside.
        const ZipStaging underWay;
        underWayPath = underWay.path();
        place(underWay.path() / "Session" / "Master.wav", "a print being packed");
        // Three are the killed child's folder, tessaly-zip-run-1 and the staging folder in the
        // earlier place. The one in use and the three notes folders do not count.
        EXPECT_EQ(ZipStaging::removeLeftovers(), 3u);
        EXPECT_TRUE(fs::exists(temporary.earlier / "notes"));
        EXPECT_EQ(std::distance(fs::directory_iterator(temporary.earlier), fs::directory_iterator()), 1);
        EXPECT_FALSE(fs::exists(killed));
        EXPECT_FALSE(fs::exists(temporary.folder / "tessaly-zip-run-1"));
        EXPECT_TRUE(fs::exists(underWay.path() / "Session" / "Master.wav"));
        EXPECT_TRUE(fs::exists(temporary.folder / "notes"));
        EXPECT_TRUE(fs::exists(temporary.folder / ".notes.backup"));
    }
    EXPECT_FALSE(fs::exists(underWayPath)) << "a delivery removes its own folder";
}

TEST(ZipStaging, AFolderIsNewAndEmptyAndStaysInThePrivateFolder) {
    PrivateTemporary temporary;
    // Both are alive at once, so neither can take over a name the other has given up.
    const ZipStaging staging, other;
    EXPECT_TRUE(fs::is_empty(staging.path()));
    EXPECT_NE(staging.path(), other.path());
    EXPECT_EQ(staging.path().parent_path(), temporary.folder);
    EXPECT_EQ(temporary.folder.parent_path(), temporary.scratch.path() / "state" / "Tessaly");
    EXPECT_TRUE(Support::TemporaryName::isOurs(staging.path().filename().string(), "staging"));
}

} // namespace ZipStagingTest
