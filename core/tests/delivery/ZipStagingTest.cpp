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

/// TMPDIR pointed at a scratch folder for one test.
struct PrivateTemporary {
    ScratchFolder scratch{"zip-staging"};
    fs::path folder;
    PrivateTemporary() {
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
        folder = Support::userTemporaryFolder();
    }
    ~PrivateTemporary() { ::unsetenv("TMPDIR"); }
};

TEST(ZipStaging, TheStartRemovesWhatAKilledDeliveryLeftButNotAFolderInUse) {
    PrivateTemporary temporary;
    // A delivery killed while it staged its files.
    const pid_t child = ::fork();
    if (child == 0) {
        ZipStaging staging;
        place(staging.path() / "Session" / "Master.wav", "half a print");
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    fs::path killed;
    for (const auto& entry : fs::directory_iterator(temporary.folder))
        killed = entry.path();
    ASSERT_TRUE(fs::exists(killed / "Session" / "Master.wav"));
    place(temporary.folder / "tessaly-zip-run-1" / "Session" / "Master.wav", "left by an earlier version");
    fs::create_directory(temporary.folder / "notes"); // not a staging folder
    fs::create_directory(temporary.folder / ".notes.backup");

    fs::path underWayPath;
    {
        const ZipStaging underWay;
        underWayPath = underWay.path();
        place(underWay.path() / "Session" / "Master.wav", "a print being packed");
        EXPECT_EQ(ZipStaging::removeLeftovers(), 2u);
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
    const ZipStaging staging, other;
    EXPECT_TRUE(fs::is_empty(staging.path()));
    EXPECT_NE(staging.path(), other.path());
    EXPECT_EQ(staging.path().parent_path(), temporary.folder);
    EXPECT_TRUE(Support::TemporaryName::isOurs(staging.path().filename().string(), "staging"));
}

} // namespace ZipStagingTest
