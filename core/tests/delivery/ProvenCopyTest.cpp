#include "core/delivery/ProvenCopy.hpp"

#include "core/print/SHA256.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/files/FileDescriptor.hpp"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace ProvenCopyTest {

using TessalyCore::ProvenCopy;
using TessalyCoreTest::ScratchFolder;
using TessalyCoreTest::writeBytes;
namespace fs = std::filesystem;

// How often the file was opened since the watch began (its closes watched too, so the kernel
// merges no two opens).
int opensOf(int watch) {
    alignas(inotify_event) char buffer[4096];
    int opens = 0;
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->mask & IN_OPEN) ++opens;
            at += sizeof(inotify_event) + event->len;
        }
    return opens;
}

// A read gives the file's digest and its identity as read; the identity stays while the file is
// left alone and changes with a save of the same size in place or another file renamed over it
// (on this drive: one that keeps the file's time as a FUSE drive does is the judgement's to
// distrust, see DeliveryEngine). Only a regular file reads, never through a link.
TEST(ProvenCopy, AReadGivesTheDigestAndTheIdentityOfTheFileItRead) {
    ScratchFolder scratch("proven-copy");
    const fs::path file = scratch / "Master.wav";
    writeBytes(file, "the old delivery's master");
    const Support::FileDescriptor folder(::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Support::FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(watch.get(), file.c_str(), IN_OPEN | IN_CLOSE), 0);
    const auto old = TessalyCore::SHA256::hex("the old delivery's master");

    const auto read = ProvenCopy::readAt(folder.get(), "Master.wav");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sha256, old);
    ASSERT_TRUE(read->identity);
    EXPECT_EQ(ProvenCopy::digestAt(folder.get(), "Master.wav"), old);
    EXPECT_EQ(opensOf(watch.get()), 2);
    EXPECT_EQ(ProvenCopy::identityAt(folder.get(), "Master.wav"), read->identity);
    EXPECT_EQ(opensOf(watch.get()), 0) << "an identity is looked at, never read";

    // A client's save over it in place, the same size, with the time of their own copy.
    writeBytes(file, "the client's own master!!");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(30));
    ASSERT_EQ(fs::file_size(file), std::string("the old delivery's master").size());
    EXPECT_NE(ProvenCopy::identityAt(folder.get(), "Master.wav"), read->identity);
    EXPECT_EQ(ProvenCopy::readAt(folder.get(), "Master.wav")->sha256,
              TessalyCore::SHA256::hex("the client's own master!!"));

    // Another file saved under its name by a temporary and a rename.
    const auto before = ProvenCopy::identityAt(folder.get(), "Master.wav");
    writeBytes(scratch / ".sync-master", "a third master, same size");
    fs::rename(scratch / ".sync-master", file);
    EXPECT_NE(ProvenCopy::identityAt(folder.get(), "Master.wav"), before);

    // Nothing but a regular file, never through a link; a text over its limit is not read.
    fs::create_symlink("Master.wav", scratch / "link.wav");
    fs::create_directory(scratch / "folder.wav");
    for (const char* name : {"link.wav", "folder.wav", "missing.wav"}) {
        EXPECT_FALSE(ProvenCopy::readAt(folder.get(), name)) << name;
        EXPECT_FALSE(ProvenCopy::identityAt(folder.get(), name)) << name;
    }
    std::string text;
    EXPECT_FALSE(ProvenCopy::readAt(folder.get(), "Master.wav", &text, 10));
    EXPECT_EQ(ProvenCopy::readAt(folder.get(), "Master.wav", &text, 100)->sha256,
              TessalyCore::SHA256::hex("a third master, same size"));
    EXPECT_EQ(text, "a third master, same size");
}

} // namespace ProvenCopyTest
