/*
 * Packs scratch folders with ZipArchiver::pack and judges the archive from outside: the unzip tool
 * tests, lists and extracts it, and a small walk over the raw bytes reads the header flags. The
 * failing packs are held to an exact error kind and text, and then to what is left on disk. Each
 * test has a ScratchFolder of its own, so its directory listings see only what that test made.
 */
#include "core/delivery/ZipArchiver.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;
using SupportTest::expectThrowsExactly;

namespace {

// Name and general purpose flags of every local file header, walked in archive order.
std::vector<std::pair<std::string, unsigned>> localHeaderFlags(const std::string& zip) {
    // Zip numbers are little-endian. Each byte passes through uint8_t first, since a signed char
    // of 0x80 or more would extend its sign over the upper bits. The bytes 00 08 give 0x0800.
    auto u16 = [&](std::size_t at) {
        return unsigned(std::uint8_t(zip[at])) | unsigned(std::uint8_t(zip[at + 1])) << 8;
    };
    // Widened to size_t before the shift, so the upper half cannot run into an int's sign bit.
    auto u32 = [&](std::size_t at) { return std::size_t(u16(at)) | std::size_t(u16(at + 2)) << 16; };
    std::vector<std::pair<std::string, unsigned>> headers;
    std::size_t at = 0;
    // A local header has 30 fixed bytes, so the size check keeps the reads below, up to at + 29,
    // inside the string. The walk ends at the first other signature, normally that of the central
    // directory.
    while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\x03\x04") == 0) {
        const std::size_t nameLength = u16(at + 26), extraLength = u16(at + 28);
        headers.emplace_back(zip.substr(at + 30, nameLength), u16(at + 6));
        // Offset 18 holds the compressed size. The jump lands on the next header only when the
        // size is written there; an entry that gives it after its data has 0 here, the walk stops
        // early and the caller's count of entries shows it.
        at += 30 + nameLength + extraLength + u32(at + 18);
    }
    return headers;
}

} // namespace

TEST(ZipArchiver, PacksOneTopFolderThatUnzipAcceptsAndExtractsByteForByte) {
    ScratchFolder scratch("zip-pack");
    const auto content = scratch / "Ólafur – Nätt";
    fs::create_directories(content / "stems");
    const std::string print = noise(300000, 7);
    writeBytes(content / "Ólafur – Nätt - Master - 48k24.wav", print);
    writeBytes(content / "stems" / "Bass.wav", noise(1000, 8));
    writeBytes(content / "delivery.kelo", "---\ntitle: x\n---\n");
    fs::create_directories(scratch / "out");
    const auto archive = scratch / "out" / "Ólafur – Nätt - 2026-03-14.zip";

    ZipArchiver::pack(content, archive);

    EXPECT_EQ(unzip({"-tq", archive.string()}).status, 0);
    // The names come in archive order, so this also fixes the order: a folder before its content,
    // and siblings by bytes. "Ó" starts with 0xC3 in UTF-8 and so sorts after "stems".
    EXPECT_EQ(unzip({"-Z1", archive.string()}).output,
              "Ólafur – Nätt/\n"
              "Ólafur – Nätt/delivery.kelo\n"
              "Ólafur – Nätt/stems/\n"
              "Ólafur – Nätt/stems/Bass.wav\n"
              "Ólafur – Nätt/Ólafur – Nätt - Master - 48k24.wav\n");
    // The UTF-8 flag (general purpose bit 11) is what lets every unzipper read the names.
    const auto headers = localHeaderFlags(readBytes(archive));
    // Two folders and three files. Without this count the loop would pass on an empty list.
    EXPECT_EQ(headers.size(), 5u);
    for (const auto& [name, flags] : headers) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(flags & 0x0800);
    }

    const auto unpacked = scratch / "unpacked";
    // An assertion that ends the test, because the reads below need the extracted files.
    ASSERT_EQ(unzip({"-q", archive.string(), "-d", unpacked.string()}).status, 0);
    EXPECT_EQ(readBytes(unpacked / "Ólafur – Nätt" / "Ólafur – Nätt - Master - 48k24.wav"), print);
    // Relies on noise giving the same bytes again for the same size and seed.
    EXPECT_EQ(readBytes(unpacked / "Ólafur – Nätt" / "stems" / "Bass.wav"), noise(1000, 8));

    // Nothing but the archive is left in the destination.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch / "out"))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// The archive is a new file: one already under its name stays as it is, and a pack that fails
// leaves no archive.
TEST(ZipArchiver, NeverPacksOverAFileAndAFailureLeavesNoArchive) {
    ScratchFolder scratch("zip-new");
    const auto content = scratch / "Song";
    fs::create_directories(content);
    writeBytes(content / "a.wav", "first");
    const auto archive = scratch / "Song - 2026-03-14.zip";
    ZipArchiver::pack(content, archive);
    const std::string first = readBytes(archive);

    // The content changes, so an archive packed again would differ from the bytes kept in first.
    writeBytes(content / "a.wav", "second");
    expectThrowsExactly<DeliveryError>([&] { ZipArchiver::pack(content, archive); }, DeliveryError::Kind::zipFailed,
                                       "zip failed: File already exists");
    EXPECT_EQ(readBytes(archive), first);

    // A name not yet taken, so the failure can come only from the missing source folder and not
    // from an existing archive.
    const auto other = scratch / "Other.zip";
    expectThrowsExactly<DeliveryError>([&] { ZipArchiver::pack(scratch / "Gone", other); },
                                       DeliveryError::Kind::zipFailed,
                                       "zip failed: cannot list '" + (scratch / "Gone").string() +
                                           "': No such file or directory");
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(readBytes(archive), first);
}

TEST(ZipArchiver, FailuresCarryLibzipsReason) {
    ScratchFolder scratch("zip-fail");
    const auto content = scratch / "Song";
    fs::create_directories(content);
    writeBytes(content / "a.wav", "x");
    struct Case {
        const char* name;
        fs::path archive;
        std::string description;
    };
    // A folder standing where the archive goes, and an archive folder that does not exist.
    fs::create_directories(scratch / "Song - 2026-03-14.zip" / "inside");
    const Case cases[] = {
        {"archive path is a folder", scratch / "Song - 2026-03-14.zip", "zip failed: Operation not supported"},
        {"destination folder missing", scratch / "nowhere" / "Song.zip",
         "zip failed: Failure to create temporary file: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectThrowsExactly<DeliveryError>([&] { ZipArchiver::pack(content, c.archive); },
                                           DeliveryError::Kind::zipFailed, c.description);
    }
    // No partial archive is left behind by either failure.
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}
