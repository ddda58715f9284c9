/*
 * Drives the in-memory files service through upload, list, read back and removal, and checks what
 * a caller without stored credentials gets. Each test builds its own fixture, and services made on
 * the same fixture.state see the same files, so a signed-out service can be pointed at data that a
 * signed-in one stored. Ids come from a counter in that state, which makes the order of uploads
 * matter to the literal ids expected here. The last test swaps in states with server minting,
 * where a per-run tag keeps ids apart.
 */
#include "platform/memory/MemoryFilesService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <utility>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryServiceFixture;

TEST(MemoryFilesServiceTest, UploadsAreRecordedNewestFirstWithTheirCategory) {
    MemoryServiceFixture fixture;
    MemoryFilesService files(fixture.state, fixture.credentials);
    struct Case {
        std::string type, category;
    };
    // The match on the type is exact about case and needs the slash: "IMAGE/PNG" and a bare
    // "image" both fall back to "file".
    const Case cases[] = {{"image/png", "image"}, {"IMAGE/PNG", "file"}, {"application/pdf", "file"},
                          {"image", "file"},      {"", "file"}};
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The name holds a parent path and a space to show that it is stored untouched and that
        // the public path is built from the id alone.
        const StoredFile file = files.upload("../mix/a b.wav", c.type, "12345");
        EXPECT_EQ(file.category, c.category);
        EXPECT_EQ(file.publicPath, "/files/" + file.id + "/file");
        EXPECT_EQ(file.originalFilename, "../mix/a b.wav");
        EXPECT_EQ(file.sizeBytes, 5);
        EXPECT_EQ(file.createdAt, memoryStamp(MemoryServiceFixture::start));
        // Each id goes in at the front, so the vector ends up newest first, the order list() must
        // give.
        ids.insert(ids.begin(), file.id);
    }
    EXPECT_EQ(ids.back(), "f-101");
    std::vector<std::string> listed;
    for (const StoredFile& file : files.list()) listed.push_back(file.id);
    EXPECT_EQ(listed, ids);

    // Removing an unknown id does not throw and changes nothing, so only f-103 leaves the five
    // uploads and four remain.
    files.remove("f-nope");
    files.remove("f-103");
    EXPECT_EQ(files.list().size(), 4u);
    // The counter moves on from f-105 and does not refill the gap at f-103. An empty name and
    // empty contents are accepted.
    EXPECT_EQ(files.upload("", "text/plain", "").id, "f-106");
    // Uploads announce nothing.
    EXPECT_TRUE(fixture.state->storedEvents().empty());

    MemoryFilesService signedOut(fixture.state, fixture.signedOut);
    EXPECT_EQ(keloErrorOf([&] { return signedOut.list(); }), KeloError::unauthorized());
    EXPECT_EQ(keloErrorOf([&] { return signedOut.upload("x", "image/png", "1"); }), KeloError::unauthorized());
    EXPECT_EQ(keloErrorOf([&] { signedOut.remove("f-101"); }), KeloError::unauthorized());
    // Four files plus f-106 make five, so the refused upload added nothing and the refused removal
    // left f-101 in place.
    EXPECT_EQ(files.list().size(), 5u);
}

TEST(MemoryFilesServiceTest, KeepsTheExactBytesOfEachUploadUntilItIsRemoved) {
    MemoryServiceFixture fixture;
    MemoryFilesService files(fixture.state, fixture.credentials);
    // NULs, a CR LF and a line that looks like a multipart boundary: bytes a text path would lose.
    constexpr char raw[] = "RIFF\0\0\0\0WAVE\r\n--keloapikit-\r\n\xff\xfe\0";
    // The explicit length keeps the embedded NULs; building from the pointer alone would stop
    // after "RIFF". The minus one drops only the literal's own terminator, not the written final
    // NUL.
    const std::string print(raw, sizeof raw - 1);
    const StoredFile first = files.upload("Mix.wav", "audio/wav", print);
    const StoredFile second = files.upload("Mix.wav", "audio/wav", "other");
    EXPECT_EQ(files.contents(first.id), print);
    EXPECT_EQ(files.contents(second.id), "other");
    // An empty file reads back as empty bytes, distinct from the 404 of a file that does not
    // exist.
    EXPECT_EQ(files.contents(files.upload("empty.wav", "audio/wav", "").id), "");

    files.remove(first.id);
    EXPECT_EQ(keloErrorOf([&] { return files.contents(first.id); }), KeloError::rejected(404, "not_found"));
    EXPECT_EQ(keloErrorOf([&] { return files.contents("f-nope"); }), KeloError::rejected(404, "not_found"));
    // Both uploads share a name, so this shows that removal goes by id.
    EXPECT_EQ(files.contents(second.id), "other");

    MemoryFilesService signedOut(fixture.state, fixture.signedOut);
    EXPECT_EQ(keloErrorOf([&] { return signedOut.contents(second.id); }), KeloError::unauthorized());
}

TEST(MemoryFilesServiceTest, AFileIsReadBackByThePathItIsServedAt) {
    MemoryServiceFixture fixture;
    MemoryFilesService files(fixture.state, fixture.credentials);
    const StoredFile ours = files.upload("Mix.wav", "audio/wav", "our bytes");
    const StoredFile theirs = files.upload("Mix.wav", "audio/wav", "their bytes");
    EXPECT_EQ(files.download(ours), "our bytes");
    // The path decides, not the record's id: a record naming one id and another's path reads
    // what that path serves.
    StoredFile crossed = ours;
    crossed.publicPath = theirs.publicPath;
    EXPECT_EQ(files.download(crossed), "their bytes");

    // Each path breaks the form /files/ID/file in one way: no id, an extra segment, no ending, no
    // leading slash or another root. The id f-101 belongs to a stored file, so those entries fail
    // on form alone.
    const char* paths[] = {"", "/files/", "/files//file", "/files/a/b/file", "/files/f-101", "files/f-101/file",
                           "/images/f-101/file"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        StoredFile elsewhere = ours;
        elsewhere.publicPath = path;
        EXPECT_EQ(keloErrorOf([&] { return files.download(elsewhere); }), KeloError::rejected(404, "not_found"));
    }
    files.remove(ours.id);
    EXPECT_EQ(keloErrorOf([&] { return files.download(ours); }), KeloError::rejected(404, "not_found"));
    MemoryFilesService signedOut(fixture.state, fixture.signedOut);
    // This file is still stored, so the refusal can only come from the missing credentials.
    EXPECT_EQ(keloErrorOf([&] { return signedOut.download(theirs); }), KeloError::unauthorized());
}

TEST(MemoryFilesServiceTest, AServersMintingGivesIdsNoOtherRunGivesAndCreationTimesToTheSecond) {
    MemoryServiceFixture fixture;
    fixture.advance(std::chrono::seconds(7));
    // Builds a fresh state on each call, with its own counter and its own minting, while both read
    // the fixture's time, now 08:00:07.
    const auto serverState = [&] {
        return std::make_shared<MemoryState>(MemorySeed::demo(), [now = fixture.now] { return *now; },
                                             MemoryState::Minting::server());
    };
    // Two runs of a server in the same second, each making the same files in the same order.
    const auto first = serverState(), second = serverState();
    std::vector<std::string> firstIds, secondIds;
    // The pairs carry pointers to the vectors, so the ids pushed in the loop land in the outer
    // vectors and not in copies.
    for (const auto& [state, ids] : {std::pair{first, &firstIds}, std::pair{second, &secondIds}}) {
        MemoryFilesService files(state, fixture.credentials);
        for (int i = 0; i < 3; ++i) {
            const StoredFile file = files.upload("Mix.wav", "audio/wav", "12345");
            EXPECT_EQ(file.createdAt, "2026-09-13T08:00:07Z");
            EXPECT_EQ(file.publicPath, "/files/" + file.id + "/file");
            EXPECT_EQ(files.download(file), "12345");
            ids->push_back(file.id);
        }
    }
    EXPECT_TRUE(first->minting().tag.size() == 16 &&
                first->minting().tag.find_first_not_of("0123456789abcdef") == std::string::npos)
        << first->minting().tag;
    // A server id is the counter id with the run's tag added. Both runs count from 101, so the tag
    // is all that tells their ids apart.
    EXPECT_EQ(firstIds.front(), "f-101-" + first->minting().tag);
    for (const std::string& id : firstIds)
        EXPECT_EQ(std::count(secondIds.begin(), secondIds.end(), id), 0) << id;
    EXPECT_NE(first->nextId("doc"), second->nextId("doc"));

    // The in-memory back end itself keeps its bare counter and its display stamps.
    MemoryFilesService plain(fixture.state, fixture.credentials);
    // The runs above used states of their own, so this is the first id drawn from the fixture's
    // state.
    const StoredFile file = plain.upload("Mix.wav", "audio/wav", "12345");
    EXPECT_EQ(file.id, "f-101");
    EXPECT_EQ(file.createdAt, memoryStamp(*fixture.now));
}

} // namespace
} // namespace KeloAPIKit
