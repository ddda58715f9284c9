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

// A digest read under a hold serves the look before a move only while the file is the one read:
// a save over it of the same size (the time it gives the file its own), or another file saved
// under its name, and it is read again; without a Remembering nothing is kept.
TEST(ProvenCopy, ARememberedDigestServesOnlyAFileUnchangedSinceItWasRead) {
    ScratchFolder scratch("proven-copy");
    const fs::path file = scratch / "Master.wav";
    writeBytes(file, "the old delivery's master");
    const Support::FileDescriptor folder(::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Support::FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(watch.get(), file.c_str(), IN_OPEN | IN_CLOSE), 0);
    const auto old = TessalyCore::SHA256::hex("the old delivery's master");

    EXPECT_EQ(ProvenCopy::rememberedDigestAt(folder.get(), "Master.wav"), old);
    EXPECT_EQ(opensOf(watch.get()), 1) << "nothing is kept without a Remembering";
    {
        const ProvenCopy::Remembering remembering;
        EXPECT_EQ(ProvenCopy::digestAt(folder.get(), "Master.wav"), old);
        EXPECT_EQ(ProvenCopy::rememberedDigestAt(folder.get(), "Master.wav"), old);
        EXPECT_EQ(opensOf(watch.get()), 1) << "the unchanged file is not read again";
        {
            const ProvenCopy::Remembering inner; // an inner one keeps what the outer kept
            EXPECT_EQ(ProvenCopy::rememberedDigestAt(folder.get(), "Master.wav"), old);
        }
        EXPECT_EQ(ProvenCopy::rememberedDigestAt(folder.get(), "Master.wav"), old);
        EXPECT_EQ(opensOf(watch.get()), 0);

        // A client's save over it in place, the same size, with the time of their own copy.
        writeBytes(file, "the client's own master!!");
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(30));
        ASSERT_EQ(fs::file_size(file), std::string("the old delivery's master").size());
        EXPECT_EQ(ProvenCopy::rememberedDigestAt(folder.get(), "Master.wav"),
                  TessalyCore::SHA256::hex("the client's own master!!"));
        EXPECT_EQ(opensOf(watch.get()), 2) << "the save and the read";

        // Another file saved under its name by a temporary and a rename: read, by its name.
        writeBytes(scratch / ".sync-master", "a third master, same size");
        fs::rename(scratch / ".sync-master", file);
        EXPECT_EQ(ProvenCopy::rememberedDigestAt(folder.get(), "Master.wav"),
                  TessalyCore::SHA256::hex("a third master, same size"));
    }
    // Forgotten with the outermost Remembering.
    ASSERT_GE(::inotify_add_watch(watch.get(), file.c_str(), IN_OPEN | IN_CLOSE), 0);
    opensOf(watch.get());
    ProvenCopy::rememberedDigestAt(folder.get(), "Master.wav");
    EXPECT_EQ(opensOf(watch.get()), 1);
}

} // namespace ProvenCopyTest
