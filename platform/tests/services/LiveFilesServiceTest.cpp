/*
 * Checks listing, deleting, uploading and downloading stored files, down to the bytes of the
 * multipart form. RouteCheck sets up one route with its answer and a client; the test then runs a
 * call and looks at what the server recorded. The upload test also puts a recording transport
 * between client and server, because the parsed form no longer shows the boundary and line breaks.
 * Downloads start from a StoredFile's public path, which is refused when it is not a plain path on
 * the platform.
 */
#include "platform/services/LiveFilesService.hpp"
#include "platform/testing/RouteCheck.hpp"
#include "platform/testing/ScriptedTransport.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::RouteCheck;

// The list wraps this record in a files array, while an upload answers it bare.
constexpr const char* stored =
    R"({"id":"f1","public_path":"/files/f1","original_filename":"Mix v2.wav","content_type":"audio/wav","size_bytes":14})";

TEST(LiveFilesServiceTest, ListUnwrapsTheEnvelope) {
    RouteCheck check("GET", "/api/files", FakeAnswer::json(200, std::string(R"({"files":[)") + stored + "]}"));
    const auto files = LiveFilesService(check.client()).list();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].originalFilename, "Mix v2.wav");
    check.expectOnly({"GET", "/api/files"});
}

// The slash in the id is encoded, since it would otherwise split the path. The empty answer must
// not be parsed as JSON, which it is not.
TEST(LiveFilesServiceTest, DeleteSendsNoBodyAndTakesAnEmptyAnswer) {
    RouteCheck check("DELETE", "/api/files/f%2F1%20x", FakeAnswer::json(200, ""));
    LiveFilesService(check.client()).remove("f/1 x");
    check.expectOnly({"DELETE", "/api/files/f%2F1%20x"});
}

TEST(LiveFilesServiceTest, UploadIsOneMultipartFormWithTheFieldFile) {
    RouteCheck check("POST", "/api/files", FakeAnswer::json(201, stored));
    // The fake server hands the form over parsed; the exact bytes are taken on their way out.
    auto tap = std::make_shared<KeloAPIKitTest::ScriptedTransport>(
        std::shared_ptr<HTTPTransport>(check.platform.transport));
    // Shares the environment, token store and notifications of the fixture, so the tap in the
    // transport's place is the difference that matters here.
    auto client = std::make_shared<KeloHTTPClient>(check.platform.environment(), tap, nullptr, check.platform.store,
                                                   check.platform.notifications);
    // The length is given because the data holds zero bytes: 4 + 4 + 4 + 2 makes 14, and without
    // it the string would end after RIFF. The closing line break belongs to the data and must
    // survive next to the one the form adds.
    const std::string data("RIFF\0\0\0\0WAVE\r\n", 14);
    EXPECT_EQ(LiveFilesService(client).upload("Mix v2.wav", "audio/wav", data).id, "f1");

    const auto received = check.platform.server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].target, "/api/files");
    EXPECT_EQ(received[0].header("Accept"), "application/json");
    EXPECT_EQ(received[0].parts, (std::vector<KeloAPIKitTest::FormPart>{{"file", "Mix v2.wav", "audio/wav", data}}));

    const HTTPRequest sent = tap->requests().at(0);
    std::smatch boundary;
    // Kept in a variable because the match results point into this string and are read again
    // below.
    const std::string contentType = sent.headers.at("Content-Type");
    ASSERT_TRUE(std::regex_match(contentType, boundary,
                                 std::regex("multipart/form-data; boundary=(keloapikit-[0-9A-F-]{36})")));
    // The line break before the last boundary is part of the form, not of the file, and the two
    // hyphens after that boundary end the form.
    EXPECT_EQ(sent.body, "--" + boundary[1].str() +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Mix v2.wav\"\r\n"
                             "Content-Type: audio/wav\r\n\r\n" +
                             data + "\r\n--" + boundary[1].str() + "--\r\n");
}

TEST(LiveFilesServiceTest, AFileIsReadBackFromItsPublicPathWithTheToken) {
    const std::string data("RIFF\0\0\0\0WAVE\r\n", 14);
    RouteCheck check("GET", "/files/f1/file", FakeAnswer{200, {{"Content-Type", "application/octet-stream"}}, data});
    // The public path alone is enough for a download; the other fields keep their defaults.
    StoredFile file;
    file.publicPath = "/files/f1/file";
    EXPECT_TRUE(LiveFilesService(check.client()).download(file) == data);
    const auto received = check.platform.server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/files/f1/file");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer access");
}

// A leading double slash names a host, just as a full web address does. A download carries the
// user's token, so following either would send the token to that host. An empty path or one
// without a leading slash is refused as well.
TEST(LiveFilesServiceTest, APublicPathThatLeadsElsewhereIsNotFollowed) {
    for (const char* path : {"", "files/f1/file", "//elsewhere.example/files/f1/file",
                             "https://elsewhere.example/files/f1/file"}) {
        SCOPED_TRACE(path);
        // A fresh check for each path keeps the requests of one case out of the next.
        RouteCheck check("GET", "/files/f1/file", FakeAnswer::json(200, "{}"));
        StoredFile file;
        file.publicPath = path;
        EXPECT_EQ(KeloAPIKitTest::refusedLocally(check, [&] { return LiveFilesService(check.client()).download(file); }),
                  KeloError::invalidResponse());
    }
}

// A 201 status does not make the upload succeed: a size sent as text is an error and is not
// converted to a number.
TEST(LiveFilesServiceTest, AStoredFileOfTheWrongShapeFailsTheUpload) {
    RouteCheck check("POST", "/api/files", FakeAnswer::json(201, R"({"id":"f1","size_bytes":"14"})"));
    EXPECT_EQ(KeloAPIKitTest::keloErrorOf([&] { return LiveFilesService(check.client()).upload("a", "b", "c"); }),
              KeloError::decoding("size_bytes is not Int"));
}

} // namespace
} // namespace KeloAPIKit
