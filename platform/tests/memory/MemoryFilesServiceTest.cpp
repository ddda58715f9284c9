#include "platform/memory/MemoryFilesService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"

#include <gtest/gtest.h>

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
    const Case cases[] = {{"image/png", "image"}, {"IMAGE/PNG", "file"}, {"application/pdf", "file"},
                          {"image", "file"},      {"", "file"}};
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const StoredFile file = files.upload("../mix/a b.wav", c.type, "12345");
        EXPECT_EQ(file.category, c.category);
        EXPECT_EQ(file.publicPath, "/files/" + file.id + "/file");
        EXPECT_EQ(file.originalFilename, "../mix/a b.wav");
        EXPECT_EQ(file.sizeBytes, 5);
        EXPECT_EQ(file.createdAt, memoryStamp(MemoryServiceFixture::start));
        ids.insert(ids.begin(), file.id);
    }
    EXPECT_EQ(ids.back(), "f-101");
    std::vector<std::string> listed;
    for (const StoredFile& file : files.list()) listed.push_back(file.id);
    EXPECT_EQ(listed, ids);

    files.remove("f-nope");
    files.remove("f-103");
    EXPECT_EQ(files.list().size(), 4u);
    EXPECT_EQ(files.upload("", "text/plain", "").id, "f-106");
    // Uploads announce nothing.
    EXPECT_TRUE(fixture.state->storedEvents().empty());

    MemoryFilesService signedOut(fixture.state, fixture.signedOut);
    EXPECT_EQ(keloErrorOf([&] { return signedOut.list(); }), KeloError::unauthorized());
    EXPECT_EQ(keloErrorOf([&] { return signedOut.upload("x", "image/png", "1"); }), KeloError::unauthorized());
    EXPECT_EQ(keloErrorOf([&] { signedOut.remove("f-101"); }), KeloError::unauthorized());
    EXPECT_EQ(files.list().size(), 5u);
}

TEST(MemoryFilesServiceTest, KeepsTheExactBytesOfEachUploadUntilItIsRemoved) {
    MemoryServiceFixture fixture;
    MemoryFilesService files(fixture.state, fixture.credentials);
    // NULs, a CR LF and a line that looks like a multipart boundary: bytes a text path would lose.
    constexpr char raw[] = "RIFF\0\0\0\0WAVE\r\n--keloapikit-\r\n\xff\xfe\0";
    const std::string print(raw, sizeof raw - 1);
    const StoredFile first = files.upload("Mix.wav", "audio/wav", print);
    const StoredFile second = files.upload("Mix.wav", "audio/wav", "other");
    EXPECT_EQ(files.contents(first.id), print);
    EXPECT_EQ(files.contents(second.id), "other");
    EXPECT_EQ(files.contents(files.upload("empty.wav", "audio/wav", "").id), "");

    files.remove(first.id);
    EXPECT_EQ(keloErrorOf([&] { return files.contents(first.id); }), KeloError::rejected(404, "not_found"));
    EXPECT_EQ(keloErrorOf([&] { return files.contents("f-nope"); }), KeloError::rejected(404, "not_found"));
    EXPECT_EQ(files.contents(second.id), "other");

    MemoryFilesService signedOut(fixture.state, fixture.signedOut);
    EXPECT_EQ(keloErrorOf([&] { return signedOut.contents(second.id); }), KeloError::unauthorized());
}

} // namespace
} // namespace KeloAPIKit
