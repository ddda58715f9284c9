/*
 * Checks the SHA-256 hasher on known digests, fed whole and byte by byte, and then the file digest
 * against a second opinion from the sha256sum helper. Files that cannot be read must end in a
 * RecordError that gives the last part of the path and the system's reason.
 */
#include "core/print/SHA256.hpp"
#include "core/print/RecordError.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;
using SupportTest::expectThrowsExactly;

TEST(SHA256, KnownDigestsAndChunking) {
    struct Case {
        const char* name;
        std::string input;
        const char* digest;
    };
    // The third input is 56 bytes long. With the 0x80 byte and the 8-byte length it needs 65, one
    // more than a block holds, so the padding spills into a second block.
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sha256Hex(c.input), c.digest);
        // The same stream fed a byte at a time must give the same digest.
        SHA256 hasher;
        for (char byte : c.input)
            hasher.update(std::string_view(&byte, 1));
        EXPECT_EQ(hasher.finishHex(), c.digest);
        // finishHex starts a new stream.
        hasher.update(c.input);
        // Would differ if finishHex left any state of the byte-wise stream behind.
        EXPECT_EQ(hasher.finishHex(), c.digest);
    }
}

TEST(SHA256, FileDigestMatchesSha256sumAcrossChunkBoundaries) {
    ScratchFolder folder("sha256");
    // Sizes around the 1 MiB read chunk, where an off-by-one in the loop would show.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1, std::size_t{3} << 20}) {
        // 1 << 20 is 1048576 bytes, exactly one chunk. One byte more forces a short second read,
        // and 3 << 20 ends on a boundary again.
        SCOPED_TRACE(size);
        const auto path = folder / ("print-" + std::to_string(size) + ".wav");
        writeBytes(path, noise(size, static_cast<unsigned>(size)));
        EXPECT_EQ(SHA256::hexOfFile(path), sha256sum(path));
    }
}

TEST(SHA256, UnreadableFileNamesTheFile) {
    ScratchFolder folder("sha256-missing");
    expectThrowsExactly<RecordError>([&] { SHA256::hexOfFile(folder / "gone.wav"); },
                                     RecordError::Kind::unreadable,
                                     "cannot read 'gone.wav': No such file or directory");
    // On Linux a directory can be opened for reading and fails at the first read, while a missing
    // file fails at the open.
    expectThrowsExactly<RecordError>([&] { SHA256::hexOfFile(folder.path()); }, RecordError::Kind::unreadable,
                                     "cannot read '" + folder.path().filename().string() +
                                         "': Is a directory");
}
