/*
 * Sends one awkward run of bytes through the live client's upload and through curl's own multipart
 * encoder, then downloads both files and compares them with the source. The fixture supplies a
 * server process and a client; signing in comes first, because the uploads and the curl call rely
 * on the token it puts in the store. A second test starts another server beside the fixture's and
 * repeats the same calls, so that equal call order cannot lead to equal ids.
 */
#include "tools/tessaly-platform/tests/LiveClient.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"
#include "support/time/TimeText.hpp"

#include <chrono>
#include <fstream>
#include <regex>
#include <gtest/gtest.h>

using namespace KeloAPIKit;
using KeloAPIKitTest::keloErrorOf;
using TessalyPlatformTest::PlatformProgramTest;

namespace {

constexpr auto curlLimit = std::chrono::seconds(20);

// NULs, bare and paired line ends, and a line that starts like the client's boundary: the bytes
// a text path or a careless multipart reader would bend.
std::string binaryPrint() {
    constexpr char raw[] = "RIFF\0\0\0\0WAVEfmt \r\n--keloapikit-\r\n\r\n\xff\xfe\0\r\n\n\r";
    // The explicit length keeps the embedded NULs, where construction from a bare pointer would
    // stop after "RIFF". Subtracting one drops only the terminator the literal adds.
    return std::string(raw, sizeof raw - 1);
}

TEST_F(PlatformProgramTest, AnUploadIsKeptByteForByteAndServedAtItsPublicPath) {
    live.signIn();
    const std::string print = binaryPrint();
    auto files = live.backend.files();
    const StoredFile ours = files->upload("Mix v2.wav", "audio/wav", print);

    // The same bytes through curl's multipart body, which neither side of ours wrote.
    SupportTest::ScratchFolder scratch;
    const auto path = scratch.path() / "print.wav";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // curl opens the file.
    std::ofstream(path, std::ios::binary) << print;
    const std::string token = live.store->load()->accessToken;
    const auto posted = Support::ChildProcess::run(
        {"curl", "-s", "-w", " %{http_code}", "-H", "Authorization: Bearer " + token, "-F",
         "file=@" + path.string() + ";type=audio/wav;filename=\"Mix v3.wav\"", program.baseURL() + "/api/files"},
        curlLimit);
    // Stops here on failure, since the front of the list would then still be the first upload. The
    // -w format puts a space and the status after the body, hence the suffix.
    ASSERT_TRUE(posted.output.ends_with(" 200")) << posted.output << posted.errors;
    const StoredFile theirs = files->list().front();
    EXPECT_EQ(theirs.originalFilename, "Mix v3.wav");
    EXPECT_EQ(theirs.contentType, "audio/wav");

    for (const StoredFile& stored : {ours, theirs}) {
        SCOPED_TRACE(stored.id);
        EXPECT_EQ(stored.sizeBytes, static_cast<std::int64_t>(print.size()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print the binary bytes.
        EXPECT_TRUE(live.backend.client()->download(stored.publicPath).data == print);
    }

    files->remove(ours.id);
    const auto gone = keloErrorOf([&] { return live.backend.client()->download(ours.publicPath); });
    EXPECT_EQ(gone, KeloError::rejected(404, "not_found"));
    // This file still exists and the request carries no token, so the 401 comes from the missing
    // sign-in and not from a missing file.
    const auto refused = Support::ChildProcess::run(
        {"curl", "-s", "-w", " %{http_code}", program.baseURL() + theirs.publicPath}, curlLimit);
    EXPECT_EQ(refused.output, R"({"error":"unauthorized"} 401)");
}

TEST_F(PlatformProgramTest, ARestartedServerGivesNoIdAgainAndDatesFilesToTheSecondWithAZone) {
    live.signIn();
    const StoredFile before = live.backend.files()->upload("Mix v2.wav", "audio/wav", binaryPrint());
    const std::string document = live.backend.docs()->createInFolder("Notes", "x", std::nullopt, std::nullopt).id;

    // The same calls, in the same order, on a server started afresh.
    using TessalyPlatformTest::LiveClient;
    using TessalyPlatformTest::PlatformProgram;
    // The fixture's program is still running; each asks for port 0 and so gets a port of its own.
    PlatformProgram restarted;
    LiveClient again(restarted.baseURL());
    again.signIn();
    const StoredFile after = again.backend.files()->upload("Mix v2.wav", "audio/wav", binaryPrint());
    EXPECT_NE(after.id, before.id);
    EXPECT_NE(after.publicPath, before.publicPath);
    EXPECT_NE(again.backend.docs()->createInFolder("Notes", "x", std::nullopt, std::nullopt).id, document);
    EXPECT_EQ(keloErrorOf([&] { return again.backend.client()->download(before.publicPath); }),
              KeloError::rejected(404, "not_found"));

    for (const StoredFile& stored : {before, after}) {
        SCOPED_TRACE(stored.id);
        EXPECT_TRUE(std::regex_match(stored.createdAt, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")))
            << stored.createdAt;
        const auto created = Support::parseInternetDateTime(stored.createdAt);
        ASSERT_TRUE(created);
        // The difference is taken without sign and the bound is an hour, so a local time labelled
        // Z fails wherever the offset is an hour or more.
        EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *created), std::chrono::hours(1));
        // The listing states no digest: a client proves the bytes by reading them back.
        EXPECT_EQ(stored.sha256, std::nullopt);
    }
}

} // namespace
