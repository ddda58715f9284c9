#include "support/testing/PrivateMounts.hpp"
#include "support/testing/Guardian.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Whether the mount table in `table` (a mountinfo file under /proc) has a mount on `folder`.
bool lists(const fs::path& table, const fs::path& folder) {
    std::ifstream in(table);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, at;
        if (fields >> id >> parent >> numbers >> root >> at && at == folder.string()) return true;
    }
    return false;
}

} // namespace

// A tmpfs mounted in the table and left there: this thread and a thread it starts see it, a
// thread of this process that was there before does not, and once the table is left it is gone,
// the working folder as it was.
TEST(PrivateMounts, AMountMadeInItIsSeenByWhatItStartsAloneAndGoesWithIt) {
    const SupportTest::ScratchFolder scratch{"mounts"};
    const auto at = scratch / "drive";
    fs::create_directories(at);
    const auto working = fs::current_path();
    // A thread of this process from before, waiting until the test ends.
    std::promise<pid_t> started;
    const std::jthread before([&](std::stop_token stop) {
        started.set_value(::gettid());
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait(lock, stop, [] { return false; });
    });
    const auto beforeTable =
        fs::path("/proc/self/task") / std::to_string(started.get_future().get()) / "mountinfo";
    {
        const SupportTest::PrivateMounts own;
        if (!own.made())
            GTEST_SKIP() << "this process cannot have a mount table of its own (it needs to run as root)";
        ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m"), 0);
        EXPECT_TRUE(lists("/proc/self/mountinfo", at));
        bool seenInside = false;
        std::thread([&] { seenInside = lists("/proc/thread-self/mountinfo", at); }).join();
        EXPECT_TRUE(seenInside);
        EXPECT_FALSE(lists(beforeTable, at));
    }
    EXPECT_FALSE(lists("/proc/self/mountinfo", at));
    EXPECT_EQ(fs::current_path(), working);
}

// Another test's scratch drive, mounted in the machine's table before this one is made: the copy
// does not hold it, so once its owner unmounts it, it is gone, not kept mounted here (where its
// file system would write its last into an image its owner had since filled anew).
TEST(PrivateMounts, ADriveAnotherMountedInTheTemporaryFolderIsNotHeldByTheCopy) {
    char made[] = "/tmp/another-drive-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const fs::path at = made;
    // Taken down however this process ends.
    const SupportTest::Guardian guardian("umount -l \"$0\"; rmdir \"$0\"", {at.string()});
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0) {
        fs::remove(at);
        GTEST_SKIP() << "this process cannot mount (it needs to run as root)";
    }
    {
        const SupportTest::PrivateMounts own;
        EXPECT_TRUE(own.made());
        EXPECT_FALSE(lists("/proc/thread-self/mountinfo", at));
    }
    EXPECT_TRUE(lists("/proc/thread-self/mountinfo", at));
    EXPECT_EQ(::umount(at.c_str()), 0);
    fs::remove(at);
}
