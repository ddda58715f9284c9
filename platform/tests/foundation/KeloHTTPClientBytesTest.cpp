/*
 * Exercises the parts of KeloHTTPClient that move raw bytes: multipart uploads, downloads with a
 * suggested file name, and sendRaw(). Most tests queue answers on a fake server, make a call and
 * then read the server's request log, whose order shows when a token refresh took place. Where the
 * exact outgoing bytes or time-outs matter, a ScriptedTransport records the requests instead.
 * Python's email parser serves as an independent reader of the form body.
 */
#include "platform/foundation/KeloHTTPClient.hpp"
#include "platform/foundation/MultipartFile.hpp"
#include "platform/foundation/RawDownload.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/PlatformFixture.hpp"
#include "platform/testing/RunCommand.hpp"
#include "platform/testing/ScriptedTransport.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace KeloAPIKit {
namespace KeloHTTPClientBytesTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;
using KeloAPIKitTest::RecordedRequest;

// The smallest answer an upload can be decoded into. fields() ties the JSON key "id" to the
// member, and the defaulted equality lets EXPECT_EQ compare whole results.
struct Uploaded {
    std::string id;
    static constexpr auto fields() { return std::tuple{Support::Field{"id", &Uploaded::id}}; }
    bool operator==(const Uploaded&) const = default;
};

const KeloTokens oldPair{"old-access", "old-refresh", 1700000000};

// Python's email parser reads the body as a mail client would and prints what it found for the
// one part: its field name, file name, content type and the bytes as hex.
std::string parsedByPython(const std::string& contentType, const std::string& body) {
    // The first input line is the content type and the rest is the body. Splitting once keeps
    // later line feeds in the body, but the content type itself must not contain one. The payload
    // is printed as hex so that arbitrary bytes survive the text output.
    return KeloAPIKitTest::runPython(
        "import sys, email, email.policy\n"
        "data = sys.stdin.buffer.read()\n"
        "head, body = data.split(b'\\n', 1)\n"
        "message = email.message_from_bytes(b'Content-Type: ' + head + b'\\r\\n\\r\\n' + body,"
        " policy=email.policy.HTTP)\n"
        "parts = list(message.iter_parts())\n"
        "part = parts[0]\n"
        "print(len(parts), part.get_param('name', header='content-disposition'), part.get_filename(),"
        " part.get_content_type(), part.get_payload(decode=True).hex())\n",
        contentType + "\n" + body);
}

// Must match the lower-case output of Python's bytes.hex(), since the two are compared as strings.
// The unsigned loop variable keeps bytes from 0x80 up from becoming negative indexes.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

TEST(KeloHTTPClientBytesTest, TheFormBodyIsPinnedAndReadBackByteForByte) {
    std::string data;
    // The counter is an int because an 8-bit char could not reach 256 and the loop would not end.
    // The data then holds each byte value once, including NUL, CR and LF.
    for (int i = 0; i < 256; ++i)
        data.push_back(static_cast<char>(i));
    data += "\r\n--keloapikit-fixed\r\n"; // the boundary's look-alike inside the file stays data
    const MultipartFile file{"file", "Mix v2.wav", "audio/wav", data};
    const std::string body = MultipartFile::formBody("keloapikit-fixed", file);
    EXPECT_EQ(body, "--keloapikit-fixed\r\n"
                    "Content-Disposition: form-data; name=\"file\"; filename=\"Mix v2.wav\"\r\n"
                    "Content-Type: audio/wav\r\n\r\n" +
                        data + "\r\n--keloapikit-fixed--\r\n");
    // A look-alike of the boundary inside the data would end the part early for any reader; the
    // real boundary is a fresh UUID, so the check uses a file without one.
    const MultipartFile plain{"file", "Mix v2.wav", "audio/wav", std::string_view(data).substr(0, 256)};
    // The 256-byte cut leaves out the look-alike appended above. Python should then report exactly
    // one part, whose hex equals the input, which shows that no byte was translated or trimmed.
    EXPECT_EQ(parsedByPython("multipart/form-data; boundary=keloapikit-fixed",
                             MultipartFile::formBody("keloapikit-fixed", plain)),
              "1 file Mix v2.wav audio/wav " + hex(plain.data) + "\n");
}

TEST(KeloHTTPClientBytesTest, FileNamesCannotBreakOutOfTheirQuotes) {
    // A quote would end the file name early and a line break would start a new header, so these
    // become %22, %0D and %0A. Spaces and UTF-8 bytes are written as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", "plain.txt"},
        {"gr\xC3\xBCn \xE2\x80\x94 v2.wav", "gr\xC3\xBCn \xE2\x80\x94 v2.wav"},
        {"a\"b.txt", "a%22b.txt"},
        {"x\r\nContent-Type: text/html\r\n\r\nevil", "x%0D%0AContent-Type: text/html%0D%0A%0D%0Aevil"},
    };
    for (const auto& [name, written] : cases) {
        SCOPED_TRACE(written);
        const std::string body = MultipartFile::formBody("B", {"file", name, "text/plain", "x"});
        // The search runs from the file name through the closing boundary. A match therefore also
        // shows that Content-Type follows directly, with no header line slipped in between.
        EXPECT_NE(body.find("; filename=\"" + written + "\"\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--\r\n"),
                  std::string::npos);
    }
}

TEST(KeloHTTPClientBytesTest, AnUploadRepeatedAfterARefusedTokenResendsTheSameBytes) {
    PlatformFixture platform;
    platform.storeIssued(oldPair);
    platform.refreshGives("new-access", "new-refresh");
    // The stored old-access token gets a 401, which makes the client refresh and repeat the
    // request with new-access.
    platform.server.on("POST", "/api/files", [](const RecordedRequest& request) {
        if (request.header("Authorization") != "Bearer new-access") return FakeAnswer::error(401, "token_expired");
        return FakeAnswer::json(201, R"({"id":"f1"})");
    });
    // The fake server hands a form over parsed; the exact bytes are taken on their way out.
    auto tap = std::make_shared<KeloAPIKitTest::ScriptedTransport>(std::shared_ptr<HTTPTransport>(platform.transport));
    // The client is built by hand so that its traffic passes through the tap; it still shares the
    // fixture's store, so it starts with the old pair.
    KeloHTTPClient client(platform.environment(), tap, nullptr, platform.store, platform.notifications);
    // The explicit length is needed because the literal contains NULs: 4 + 4 + 4 + 2 = 14 bytes,
    // where the plain constructor would stop after "RIFF".
    const std::string wave("RIFF\0\0\0\0WAVE\r\n", 14);
    const MultipartFile file{"file", "stem.wav", "audio/wav", wave};
    EXPECT_EQ(client.upload<Uploaded>("/api/files", {{"workspace", "w1"}}, file), Uploaded{"f1"});
    // The refreshed token is in the store by now, so this upload takes one request. Together with
    // the refused and the repeated one that makes the three posts counted below.
    client.upload<Uploaded>("/api/files", {}, file);

    const auto posts = platform.server.requests("POST", "/api/files");
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].target, "/api/files?workspace=w1");
    EXPECT_EQ(posts[1].parts, (std::vector<KeloAPIKitTest::FormPart>{{"file", "stem.wav", "audio/wav", wave}}));
    EXPECT_EQ(posts[1].header("Accept"), "application/json");

    auto sent = tap->requests();
    // Drops the refresh call from the recording, so that indexes 0, 1 and 2 are the refused
    // upload, its repeat and the second upload.
    std::erase_if(sent, [](const HTTPRequest& request) { return request.path() != "/api/files"; });
    ASSERT_EQ(sent.size(), 3u);
    // Equal bodies imply an equal boundary, so the form is built once per upload and not again for
    // the repeat.
    EXPECT_EQ(sent[0].body, sent[1].body);
    EXPECT_EQ(sent[0].headers.at("Content-Type"), sent[1].headers.at("Content-Type"));
    EXPECT_NE(sent[1].headers.at("Content-Type"), sent[2].headers.at("Content-Type")); // a new boundary per upload
    const std::string contentType = sent[1].headers.at("Content-Type");
    const std::regex pinned(
        "multipart/form-data; boundary=(keloapikit-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})");
    // The match refers into contentType instead of copying it, so that string must stay alive
    // while boundary is in use.
    std::smatch boundary;
    ASSERT_TRUE(std::regex_match(contentType, boundary, pinned));
    EXPECT_EQ(sent[1].body, MultipartFile::formBody(boundary[1], file));
    EXPECT_EQ(parsedByPython(contentType, *sent[1].body), "1 file stem.wav audio/wav " + hex(wave) + "\n");
}

TEST(KeloHTTPClientBytesTest, AContentTypeWithALineBreakIsRefusedBeforeSending) {
    PlatformFixture platform;
    const MultipartFile file{"file", "a.txt", "text/plain\r\nX-Evil: 1", "x"};
    // A line break in the content type would add a header to the part. The refusal is a transport
    // error, and the empty log shows that it comes before any traffic.
    EXPECT_EQ(keloErrorOf([&] { return platform.client->upload<Uploaded>("/api/files", {}, file); })->kind(),
              KeloErrorKind::transport);
    EXPECT_TRUE(platform.server.requests().empty());
}

TEST(KeloHTTPClientBytesTest, DownloadsGiveTheBytesAndTheNamedFile) {
    PlatformFixture platform;
    platform.storeIssued(oldPair);
    // Eight bytes: three escapes, a space and "data". The length is given because the first byte
    // is NUL and would otherwise yield an empty string.
    const std::string bytes("\0\x01\xff data", 8);
    platform.server.answer("GET", "/api/docs/d1/file",
                           FakeAnswer{.headers = {{"content-disposition", "attachment; filename=\"Mix.wav\""}}, .body = bytes});
    platform.server.answer("GET", "/api/docs/d2/file", FakeAnswer{.body = "plain"});
    platform.server.answer("GET", "/api/docs/d3/file", FakeAnswer::error(404, "not_found"));

    EXPECT_EQ(platform.client->download("/api/docs/d1/file"), (RawDownload{bytes, "Mix.wav"}));
    // Without a Content-Disposition header the bytes still arrive and the file name stays empty,
    // so a caller needs a name of its own.
    EXPECT_EQ(platform.client->download("/api/docs/d2/file"), (RawDownload{"plain", std::nullopt}));
    EXPECT_EQ(keloErrorOf([&] { return platform.client->download("/api/docs/d3/file"); }),
              KeloError::rejected(404, "not_found"));
    const auto first = platform.server.requests()[0];
    EXPECT_EQ(first.header("Accept"), "*/*");
    EXPECT_EQ(first.header("Authorization"), "Bearer old-access");
}

TEST(KeloHTTPClientBytesTest, ContentDispositionFilenameTable) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::optional<std::string> filename;
    };
    // Folders are cut before the name is judged: "a/.." leaves "..", which is rejected, while
    // "C:\dir\win.ini" leaves win.ini. Trimming happens outside and inside the quotes, so " spaced
    // " gives spaced. A lone quote is not a pair and stays as the name. The first filename
    // parameter decides, even when it is empty and another follows.
    const Case cases[] = {
        {"no header", std::nullopt, std::nullopt},
        {"quoted", "attachment; filename=\"a b.txt\"", "a b.txt"},
        {"bare", "attachment;filename=report.pdf", "report.pdf"},
        {"folders with slashes", "attachment; filename=\"/etc/x/passwd\"", "passwd"},
        {"folders with backslashes", "attachment; filename=\"C:\\dir\\win.ini\"", "win.ini"},
        {"letter case of the key", "attachment; FileName=Mixed.TXT", "Mixed.TXT"},
        {"extended form only", "attachment; filename*=UTF-8''a%20b.txt", std::nullopt},
        {"first empty name decides", "attachment; filename=\"\"; filename=b.txt", std::nullopt},
        {"lone quote", "attachment; filename=\"", "\""},
        {"trimmed", "attachment; filename=  \" spaced \"  ", "spaced"},
        {"no parameter", "inline", std::nullopt},
        {"dot", "attachment; filename=\".\"", std::nullopt},
        {"dot dot", "attachment; filename=..", std::nullopt},
        {"dot dot after a folder", "attachment; filename=\"a/..\"", std::nullopt},
        {"NUL", std::string("attachment; filename=\"a\0b\"", 25), std::nullopt},
        {"control", "attachment; filename=\"a\x1b[31mb\"", std::nullopt},
        {"DEL", "attachment; filename=a\x7f", std::nullopt},
        {"three dots are a name", "attachment; filename=...", "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contentDispositionFilename(c.value), c.filename);
    }
}

TEST(KeloHTTPClientBytesTest, SendRawPassesEveryAnswerBack) {
    PlatformFixture platform;
    platform.storeIssued(oldPair);
    platform.server.answer("POST", "/api/apps/a1/commit", FakeAnswer::json(409, R"({"error":"conflict","head":"abc"})"));
    platform.server.answer("POST", "/api/ws", FakeAnswer::error(401, "not_a_member"));
    platform.server.answer("GET", "/api/me", FakeAnswer::error(401, "token_expired"));
    platform.server.answer("POST", "/api/auth/refresh", FakeAnswer::error(500, "internal_error"));

    // The caller's authorization header is replaced by the stored token, whatever its letter case,
    // so the server sees a single one. A 409 comes back as a plain response with its body and not
    // as an exception.
    const HTTPResponse conflict = platform.client->sendRaw(
        "POST", "/api/apps/a1/commit?force=0", {{"authorization", "Bearer caller"}, {"Content-Type", "application/json"}},
        R"({"files":[]})", true, true, std::nullopt);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.body, R"({"error":"conflict","head":"abc"})");
    const HTTPResponse member = platform.client->sendRaw("POST", "/api/ws", {}, std::nullopt, true, true, std::nullopt);
    EXPECT_EQ(member.status, 401);
    // With the first flag false the caller's own token is removed as well, and the token_expired
    // answer does not start a refresh.
    const HTTPResponse refused = platform.client->sendRaw("GET", "/api/me", {{"Authorization", "Bearer caller"}},
                                                          std::nullopt, false, true, std::nullopt);
    EXPECT_EQ(refused.status, 401);
    // Here the refresh is tried and fails with 500. The caller gets the original 401 and its body,
    // not the refresh error, and the request is not repeated.
    const HTTPResponse afterFailedRefresh =
        platform.client->sendRaw("GET", "/api/me", {}, std::nullopt, true, true, std::nullopt);
    EXPECT_EQ(afterFailedRefresh.status, 401);
    EXPECT_EQ(afterFailedRefresh.body, R"({"error":"token_expired"})");

    const auto log = platform.server.requests();
    // Four calls plus the one failed refresh.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].target, "/api/apps/a1/commit?force=0");
    EXPECT_EQ(log[0].headerNames(), (std::vector<std::string>{"authorization", "content-length", "content-type", "host"}));
    EXPECT_EQ(log[0].header("Authorization"), "Bearer old-access");
    EXPECT_EQ(log[1].method, "POST"); // not_a_member: no refresh
    EXPECT_EQ(log[2].headerNames(), (std::vector<std::string>{"host"})); // not authorised: no Authorization at all
    EXPECT_EQ(log[3].path, "/api/me");
    EXPECT_EQ(log[4].path, "/api/auth/refresh");
}

TEST(KeloHTTPClientBytesTest, SendRawPutsItsTimeOutOnBothAttempts) {
    // Answers by token: the refresh path hands out "new", and other requests succeed with that
    // token or get a 401 with an empty body. A refresh therefore does not depend on an error code
    // in the answer.
    auto transport = std::make_shared<KeloAPIKitTest::ScriptedTransport>([](const HTTPRequest& request) {
        if (request.path() == "/api/auth/refresh")
            return HTTPResponse::json(200, JSONValue::object({{"access_token", "new"}, {"refresh_token", "r2"}, {"expires_at", 1}}));
        return HTTPResponse{request.bearerToken() == "new" ? 200 : 401, {}, {}};
    });
    auto store = std::make_shared<MemoryCredentialStore>(oldPair);
    KeloHTTPClient client(KeloEnvironment::builtIn(), transport, nullptr, store, std::make_shared<Support::NotificationCenter>());
    EXPECT_EQ(client.sendRaw("PUT", "/api/x", {}, "b", true, true, 5.0).status, 200);
    const auto sent = transport->requests();
    // The three are the refused PUT, the refresh and the repeated PUT, in that order. The repeat
    // must carry the caller's time-out and body again.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].timeout, 5.0);
    EXPECT_EQ(sent[1].timeout, std::nullopt); // the refresh keeps the transport's own limits
    EXPECT_EQ(sent[2].timeout, 5.0);
    EXPECT_EQ(sent[2].body, "b");
}

} // namespace KeloHTTPClientBytesTests
} // namespace KeloAPIKit
