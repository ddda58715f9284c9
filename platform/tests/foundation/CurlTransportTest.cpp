/*
 * Drives CurlTransport over real sockets against small servers on this machine and checks both
 * ends: what the caller gets back and what the server logged. A typical test scripts the server's
 * answers, sends a request with send() for a whole answer or stream() for one line at a time, and
 * turns a thrown KeloError into a value it can compare. Where several causes read as the same
 * error, the transport's endings() counters tell which one closed the transfer. Tests that need an
 * overlap or a certain moment hold the server or a second thread back with futures, stop tokens
 * and request counts.
 */
#include "platform/foundation/CurlTransport.hpp"
#include "platform/testing/FakePlatformServer.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/NghttpdPeer.hpp"
#include "platform/testing/RawSocketPeer.hpp"
#include "platform/testing/TestAuthority.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <algorithm>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace KeloAPIKit {
namespace CurlTransportTests {

using namespace std::chrono_literals;
using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::FakePlatformServer;
using KeloAPIKitTest::FakeStream;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::RawSocketPeer;

// Waits for events, never for a time: generous, so a loaded machine does not fail the suite.
constexpr auto eventually = 30s;

// Base and path are joined before parsing, and the result is dereferenced at once, so the two
// together must form a valid URL. No time-out is passed; a test that needs one sets it on the
// returned request.
HTTPRequest request(const std::string& base, std::string method, std::string path, HTTPHeaders headers = {},
                    std::optional<std::string> body = std::nullopt) {
    return HTTPRequest{std::move(method), *URL::parse(base + path), std::move(headers), std::move(body), std::nullopt};
}

// Compares the complete list of header names the server saw, in lower case and alphabetical order,
// so a header that curl adds by itself fails the test. Only host and, for a POST, content-length
// may appear without having been named.
TEST(CurlTransportTest, SendsOnlyTheHeadersTheRequestNames) {
    FakePlatformServer server;
    server.answer("GET", "/api/me", FakeAnswer::json(200, R"({"id":"u1"})"));
    server.answer("POST", "/api/docs", FakeAnswer::json(201, "{}"));
    server.answer("DELETE", "/api/docs/1", FakeAnswer{.status = 204});
    CurlTransport transport;

    const HTTPResponse me = transport.send(request(server.baseURL(), "GET", "/api/me", {{"Accept", "application/json"}}));
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body, R"({"id":"u1"})");
    // Asked for in lower case: the lookup must not depend on how the server wrote the name.
    EXPECT_EQ(me.header("content-type"), "application/json");

    const std::string body(5000, 'x'); // large enough that curl would otherwise ask "Expect: 100-continue"
    transport.send(request(server.baseURL(), "POST", "/api/docs",
                           {{"Accept", "application/json"}, {"Content-Type", "application/json"}}, body));
    transport.send(request(server.baseURL(), "DELETE", "/api/docs/1"));
    transport.send(request(server.baseURL(), "POST", "/api/docs"));

    const auto log = server.requests();
    // An assertion that stops the test, because the indexing below would run past the end of a
    // shorter log.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].headerNames(), (std::vector<std::string>{"accept", "host"}));
    EXPECT_EQ(log[0].header("Accept"), "application/json");
    EXPECT_EQ(log[1].headerNames(), (std::vector<std::string>{"accept", "content-length", "content-type", "host"}));
    EXPECT_EQ(log[1].body, body);
    EXPECT_EQ(log[2].method, "DELETE");
    // With no headers named, not even curl's default Accept and User-Agent go out.
    EXPECT_EQ(log[2].headerNames(), (std::vector<std::string>{"host"}));
    // A POST without a body still states its length, or HTTP/1.1 servers refuse it.
    EXPECT_EQ(log[3].headerNames(), (std::vector<std::string>{"content-length", "host"}));
    EXPECT_EQ(log[3].header("Content-Length"), "0");
}

TEST(CurlTransportTest, AHeaderSetAgainInOtherLetterCaseGoesOutOnce) {
    FakePlatformServer server;
    server.answer("GET", "/api/me", FakeAnswer::json(200, "{}"));
    CurlTransport transport;
    HTTPRequest me = request(server.baseURL(), "GET", "/api/me", {{"Accept", "text/plain"}, {"X-Trace", "1"}});
    // Both ways of writing must find the existing entry despite the different letter case. The map
    // stays at two entries and the later value wins: text/plain becomes application/json, and 1
    // becomes 2.
    me.headers["accept"] = "application/json";
    me.headers.insert_or_assign("x-trace", "2");
    EXPECT_EQ(me.headers.size(), 2u);
    transport.send(me);

    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].headerNames(), (std::vector<std::string>{"accept", "host", "x-trace"}));
    EXPECT_EQ(log[0].header("Accept"), "application/json");
    EXPECT_EQ(log[0].header("X-Trace"), "2");
}

// The first download crosses from platform to storage, where the bearer must not arrive; the
// second stays on platform and must keep it. Both redirects are followed inside one send(), so the
// caller sees just the status, body and headers of the last answer.
TEST(CurlTransportTest, ADownloadFollowsItsRedirectWithoutTheBearerLeavingTheHost) {
    FakePlatformServer platform, storage;
    storage.answer("GET", "/bucket/f1", FakeAnswer{.headers = {{"Content-Disposition", "attachment; filename=a.wav"}},
                                                   .body = "RIFF"});
    platform.answer("GET", "/api/files/f1/download",
                    FakeAnswer{.status = 302, .headers = {{"Location", storage.baseURL() + "/bucket/f1"}}});
    // A relative Location is resolved against the address that was asked, so this one stays on
    // platform.
    platform.answer("GET", "/api/files/f2/download", FakeAnswer{.status = 307, .headers = {{"Location", "/api/files/f2/v2"}}});
    platform.answer("GET", "/api/files/f2/v2", FakeAnswer{.body = "moved"});
    CurlTransport transport;
    const HTTPHeaders bearer{{"Authorization", "Bearer secret"}};

    const HTTPResponse download = transport.send(request(platform.baseURL(), "GET", "/api/files/f1/download", bearer));
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "RIFF");
    EXPECT_EQ(download.header("Content-Disposition"), "attachment; filename=a.wav");
    // Has to hold before the next line, which reads the first entry of storage's log.
    ASSERT_EQ(storage.count("GET", "/bucket/f1"), 1u);
    EXPECT_EQ(storage.requests()[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(platform.requests()[0].header("Authorization"), "Bearer secret");

    // On the same host the request stays what it was.
    const HTTPResponse moved = transport.send(request(platform.baseURL(), "GET", "/api/files/f2/download", bearer));
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.body, "moved");
    ASSERT_EQ(platform.count("GET", "/api/files/f2/v2"), 1u);
    EXPECT_EQ(platform.requests("GET", "/api/files/f2/v2")[0].header("Authorization"), "Bearer secret");
}

TEST(CurlTransportTest, OnlyGETsFollowRedirectsAndOnlySoFar) {
    FakePlatformServer server;
    server.answer("POST", "/api/docs", FakeAnswer{.status = 303, .headers = {{"Location", "/api/docs/1"}}});
    server.answer("GET", "/loop", FakeAnswer{.status = 302, .headers = {{"Location", "/loop"}}});
    CurlTransport transport;

    // For a POST the redirect is itself the answer: the caller gets the 303, and the address it
    // names is not asked for.
    EXPECT_EQ(transport.send(request(server.baseURL(), "POST", "/api/docs", {}, "{}")).status, 303);
    EXPECT_EQ(server.count("GET", "/api/docs/1"), 0u);

    EXPECT_TRUE(keloErrorOf([&] { return transport.send(request(server.baseURL(), "GET", "/loop")); }).has_value());
    EXPECT_GT(server.count("GET", "/loop"), 1u);
    // Eleven is the first request plus ten redirects. The lower bound above shows that redirects
    // were followed at all before the transport gave up.
    EXPECT_LE(server.count("GET", "/loop"), 11u);
}

TEST(CurlTransportTest, AStreamFollowsItsRedirectWithoutTheBearerLeavingTheHost) {
    FakePlatformServer platform, relay;
    relay.answer("GET", "/events", FakeAnswer{.body = "data: 1\n"});
    platform.answer("GET", "/api/events/stream",
                    FakeAnswer{.status = 307, .headers = {{"Location", relay.baseURL() + "/events"}}});
    CurlTransport transport;

    HTTPStreamResponse stream = transport.stream(
        request(platform.baseURL(), "GET", "/api/events/stream", {{"Authorization", "Bearer secret"}}));
    // The status belongs to the relay's answer, not to the 307 before it, so the redirect is over
    // by the time stream() returns.
    EXPECT_EQ(stream.status, 200);
    EXPECT_EQ(stream.lines.next({}), "data: 1");
    EXPECT_EQ(stream.lines.next({}), std::nullopt);
    ASSERT_EQ(relay.count("GET", "/events"), 1u);
    EXPECT_EQ(relay.requests()[0].header("Authorization"), std::nullopt);
}

// Once a request has reached an https address, no redirect takes it (or what it carries) on
// to plain http, however it got there; from plain http only http and https are followed.
TEST(CurlTransportTest, RedirectsFromHTTPSGoOnlyToHTTPS) {
    // Issues the secure server's certificate. The transport gets its caFile below; without that,
    // the https cases would end as offline instead of showing which redirects are followed.
    KeloAPIKitTest::TestAuthority authority;
    FakePlatformServer secure(authority), plain;
    const FakeAnswer arrived{.body = "arrived"};
    const auto to = [](const std::string& url) { return FakeAnswer{.status = 302, .headers = {{"Location", url}}}; };
    secure.answer("GET", "/to-plain", to(plain.baseURL() + "/landing"));
    secure.answer("GET", "/to-secure", to(secure.baseURL() + "/landing"));
    secure.answer("GET", "/landing", arrived);
    // Two hops: from http to https, where /to-plain then points back to http. The refusal is due
    // at the second hop, so the rule has to look at the address that redirects and not at the one
    // the caller asked for.
    plain.answer("GET", "/via-secure", to(secure.baseURL() + "/to-plain"));
    plain.answer("GET", "/to-secure", to(secure.baseURL() + "/landing"));
    plain.answer("GET", "/to-ftp", to("ftp://127.0.0.1:" + std::to_string(plain.port()) + "/landing"));
    plain.answer("GET", "/landing", arrived);
    CurlTransport transport(CurlTransport::Options{.caFile = authority.caFile()});

    // fromSecure says whether the address that sent the redirect was https. The case with two hops
    // therefore expects refused(true) although it starts on plain http.
    const auto refused = [](bool fromSecure) {
        return KeloError::transport(fromSecure ? "the server redirected from https to an address that is not https"
                                               : "the server redirected to an address that is not http or https");
    };
    struct Case {
        const char* name;
        std::string url;
        // Empty when the redirect is to be followed as far as /landing.
        std::optional<KeloError> error;
    };
    const Case cases[] = {
        {"https to http", secure.baseURL() + "/to-plain", refused(true)},
        {"https to https", secure.baseURL() + "/to-secure", std::nullopt},
        {"http to https to http", plain.baseURL() + "/via-secure", refused(true)},
        {"http to https", plain.baseURL() + "/to-secure", std::nullopt},
        {"http to ftp", plain.baseURL() + "/to-ftp", refused(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HTTPRequest get{"GET", *URL::parse(c.url), {{"Authorization", "Bearer secret"}}, {}, {}};
        // The expectations inside the lambda run only if send() returns. A refused redirect throws
        // before them, and then the comparison of errors below is what counts.
        const auto error = keloErrorOf([&] {
            const HTTPResponse answer = transport.send(get);
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.body, "arrived");
            return answer;
        });
        EXPECT_EQ(error, c.error);
        // A stream goes where the same GET would.
        const auto streamError = keloErrorOf([&] {
            HTTPStreamResponse stream = transport.stream(get);
            EXPECT_EQ(stream.status, 200);
            EXPECT_EQ(stream.lines.next({}), "arrived");
            return stream.status;
        });
        EXPECT_EQ(streamError, c.error);
    }
    EXPECT_EQ(plain.count("GET", "/landing"), 0u) << "nothing went on to plain http or ftp";
    // Two of the five cases are allowed, and each lands once through send() and once through
    // stream(), which makes four.
    EXPECT_EQ(secure.count("GET", "/landing"), 4u);
}

// Plain http carries the bearer and the answer in clear: every hop of a redirect stays on this
// machine, and the refusal comes before anything connects to the other host (192.0.2.1 is a
// documentation address nothing answers, so a connect there would end only at the time-out).
TEST(CurlTransportTest, RedirectsInPlainHTTPStayOnThisMachine) {
    // Both servers run on this machine but on different ports, so a redirect to other changes the
    // origin without leaving the machine.
    FakePlatformServer platform, other;
    const FakeAnswer arrived{.body = "arrived"};
    const auto to = [](const std::string& url) { return FakeAnswer{.status = 302, .headers = {{"Location", url}}}; };
    const std::string otherPort = std::to_string(other.port());
    platform.answer("GET", "/to-documentation-address", to("http://192.0.2.1/landing"));
    // Names ending in .invalid are reserved and do not resolve. Expecting the refusal, and not
    // offline, shows that the check comes before any name lookup.
    platform.answer("GET", "/to-name", to("http://tessaly-elsewhere.invalid/landing"));
    // The scheme has to be recognised in capitals too. The message keeps the host's letter case as
    // the server wrote it and leaves out the port.
    platform.answer("GET", "/to-name-in-capitals", to("HTTP://Tessaly-Elsewhere.invalid:" + otherPort + "/landing"));
    platform.answer("GET", "/scheme-relative", to("//192.0.2.1/landing"));
    // The first hop, to localhost, is allowed; other then points to 192.0.2.1. Checking just the
    // first redirect would let this one through.
    platform.answer("GET", "/via-this-machine", to("http://localhost:" + otherPort + "/to-documentation-address"));
    platform.answer("GET", "/to-localhost", to("http://localhost:" + otherPort + "/landing"));
    platform.answer("GET", "/to-other-port", to(other.baseURL() + "/landing"));
    platform.answer("GET", "/same-origin", to("/landing"));
    platform.answer("GET", "/landing", arrived);
    other.answer("GET", "/to-documentation-address", to("http://192.0.2.1/landing"));
    other.answer("GET", "/landing", arrived);
    CurlTransport transport(CurlTransport::ordinary(20, 20));

    const auto refused = [](const std::string& host) {
        return KeloError::transport("the server redirected to plain http at " + host +
                                    ", and plain http goes only to this machine (localhost, 127.0.0.1 or ::1)");
    };
    struct Case {
        const char* name;
        std::string path;
        std::optional<KeloError> error;
        std::optional<std::string> bearerArrives; ///< the Authorization the landing saw
    };
    const Case cases[] = {
        {"to an address elsewhere", "/to-documentation-address", refused("192.0.2.1"), std::nullopt},
        {"to a name elsewhere", "/to-name", refused("tessaly-elsewhere.invalid"), std::nullopt},
        {"to a name in capitals", "/to-name-in-capitals", refused("Tessaly-Elsewhere.invalid"), std::nullopt},
        {"scheme-relative", "/scheme-relative", refused("192.0.2.1"), std::nullopt},
        {"a second hop elsewhere", "/via-this-machine", refused("192.0.2.1"), std::nullopt},
        {"to localhost", "/to-localhost", std::nullopt, std::nullopt},
        {"to another port", "/to-other-port", std::nullopt, std::nullopt},
        {"on the same origin", "/same-origin", std::nullopt, "Bearer secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HTTPRequest get{"GET", *URL::parse(platform.baseURL() + c.path), {{"Authorization", "Bearer secret"}}, {}, {}};
        // Each case runs as a whole call and again as a stream, and both must end with the same
        // error and the same Authorization at the landing.
        for (const bool streaming : {false, true}) {
            SCOPED_TRACE(streaming ? "stream" : "call");
            // The servers and their logs are shared by all cases, so a landing is recognised by
            // growth over these counts.
            const std::size_t here = platform.count("GET", "/landing"), there = other.count("GET", "/landing");
            const auto error = keloErrorOf([&] {
                if (!streaming) {
                    const HTTPResponse answer = transport.send(get);
                    EXPECT_EQ(answer.body, "arrived");
                    // Both branches return the status because a lambda with a deduced return type
                    // needs the same type from each return.
                    return answer.status;
                }
                HTTPStreamResponse stream = transport.stream(get);
                EXPECT_EQ(stream.lines.next({}), "arrived");
                return stream.status;
            });
            EXPECT_EQ(error, c.error);
            const auto landedHere = platform.requests("GET", "/landing"), landedThere = other.requests("GET", "/landing");
            // An allowed case adds exactly one landing, a refused one none. When the last case
            // runs as a stream, here is 1 and there is 4, so the total must be 6. It also makes
            // sure that the list used below is not empty.
            ASSERT_EQ(landedHere.size() + landedThere.size(), here + there + (c.error ? 0u : 1u));
            if (!c.error) {
                // The list that grew holds the new request as its last entry. Another port already
                // counts as another origin: the bearer arrives only for the redirect to the same
                // server.
                EXPECT_EQ((landedHere.size() > here ? landedHere : landedThere).back().header("Authorization"),
                          c.bearerArrives);
            }
        }
    }
    EXPECT_EQ(transport.endings().idleLimit + transport.endings().totalLimit, 0) << "no hop waited for a connection";
}

TEST(CurlTransportTest, OnlyHTTPAndHTTPSAddressesAreSent) {
    SupportTest::ScratchFolder folder;
    const auto secret = folder.path() / "secret.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // address is tried. Because it exists, a missing file cannot be the reason for the error.
    std::ofstream(secret) << "top secret\n";
    CurlTransport transport;
    for (const std::string& url : {"file://" + secret.string(), std::string("dict://127.0.0.1:1/x"),
                                   std::string("ftp://127.0.0.1:1/x")}) {
        SCOPED_TRACE(url);
        const HTTPRequest get{"GET", *URL::parse(url), {}, {}, {}};
        const auto refused = KeloError::transport("the address '" + url + "' is not http or https");
        EXPECT_EQ(keloErrorOf([&] { return transport.send(get); }), refused);
        // The lambda covers both stream() and the first next(), so the refusal may come from
        // either.
        EXPECT_EQ(keloErrorOf([&] { return transport.stream(get).lines.next({}); }), refused);
    }
    // All counters are still at zero: a refused address does not count as a transfer that ended.
    EXPECT_EQ(transport.endings(), CurlTransport::Endings{});
}

TEST(CurlTransportTest, AnswerHeadersAreReadWithRepeatsJoined) {
    FakePlatformServer server;
    server.answer("GET", "/f", FakeAnswer{.status = 404,
                                          .headers = {{"Content-Disposition", "attachment; filename=a.txt"},
                                                      {"X-Tag", "one"},
                                                      {"X-Tag", "two"}},
                                          .body = "gone"});
    CurlTransport transport;
    const HTTPResponse answer = transport.send(request(server.baseURL(), "GET", "/f"));
    // A 404 is returned like any other answer; send() does not turn an HTTP status into an error.
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "gone");
    EXPECT_EQ(answer.header("content-disposition"), "attachment; filename=a.txt");
    // The header was sent twice, and its values are joined by a comma and a space in the order
    // they came.
    EXPECT_EQ(answer.header("x-tag"), "one, two");
}

TEST(CurlTransportTest, AHeaderWithALineBreakIsRefusedBeforeSending) {
    FakePlatformServer server;
    CurlTransport transport;
    // Written out as it stands, the first value would end its line early and put X-Injected on the
    // wire as a header of its own. The second case has a bare line feed in the name, so names need
    // the check as well as values, and LF alone is enough to refuse.
    for (const auto& headers : {HTTPHeaders{{"X-Name", "a\r\nX-Injected: 1"}}, HTTPHeaders{{"X-Na\nme", "a"}}}) {
        EXPECT_EQ(keloErrorOf([&] { return transport.send(request(server.baseURL(), "GET", "/x", headers)); })->kind(),
                  KeloErrorKind::transport);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(CurlTransportTest, AStallBeyondTheIdleLimitReadsOffline) {
    FakePlatformServer server;
    server.answer("GET", "/stall", FakeAnswer{.body = "late", .delay = 60s});
    {
        // The limit is in seconds and bounds silence: nothing arrives for 0.3 s, so the call ends
        // long before the server's delay of 60 s is over.
        CurlTransport transport(CurlTransport::Options{.requestTimeout = 0.3});
        EXPECT_EQ(keloErrorOf([&] { return transport.send(request(server.baseURL(), "GET", "/stall")); }),
                  KeloError::offline());
        // Offline is also what a lost connection gives. The counter shows that it was the idle
        // limit that ended this call.
        EXPECT_EQ(transport.endings(), CurlTransport::Endings{.idleLimit = 1});
    }
    {
        // The request's own time-out replaces the transport's.
        CurlTransport transport;
        auto stalled = request(server.baseURL(), "GET", "/stall");
        stalled.timeout = 0.3;
        EXPECT_EQ(keloErrorOf([&] { return transport.send(stalled); }), KeloError::offline());
        EXPECT_EQ(transport.endings(), CurlTransport::Endings{.idleLimit = 1});
    }
}

TEST(CurlTransportTest, ATrickleOutlivesTheIdleLimitButNotTheTotal) {
    FakePlatformServer server;
    // Sends one byte about every 50 ms until write() or pause() returns false because the reader
    // has gone. There is no other end to this answer.
    server.answer("GET", "/trickle", FakeAnswer{.stream = [](FakeStream& out) {
                                                    while (out.write("x") && out.pause(50ms)) {
                                                    }
                                                }});
    // At one byte per 50 ms, some twenty arrive within the idle limit of 1 s, so that limit is not
    // reached. Only the total of 2.5 s can end the call, and it does so although data is still
    // coming in.
    CurlTransport transport(CurlTransport::Options{.requestTimeout = 1, .resourceTimeout = 2.5});
    EXPECT_EQ(keloErrorOf([&] { return transport.send(request(server.baseURL(), "GET", "/trickle")); }),
              KeloError::offline());
    EXPECT_EQ(transport.endings(), CurlTransport::Endings{.totalLimit = 1});
}

TEST(CurlTransportTest, AStopRequestEndsTheTransferAtOnce) {
    FakePlatformServer server;
    server.answer("GET", "/stall", FakeAnswer{.body = "late", .delay = 120s});
    CurlTransport transport;
    std::stop_source stop;
    // send() blocks until the transfer ends, so it needs a thread of its own while this one asks
    // for the stop.
    auto sent = std::async(std::launch::async, [&] {
        return keloErrorOf([&] { return transport.send(request(server.baseURL(), "GET", "/stall"), stop.get_token()); });
    });
    // The stop must meet a transfer that is under way. Once the server has counted the request,
    // that is certain.
    ASSERT_TRUE(server.waitForCount("GET", "/stall", 1, eventually));
    stop.request_stop();
    // The server holds its answer for 120 s, four times what is waited here, so a send() that sat
    // out the delay would fail at this line.
    ASSERT_EQ(sent.wait_for(eventually), std::future_status::ready);
    const auto error = sent.get();
    EXPECT_EQ(error, KeloError::transport("cancelled"));
    EXPECT_TRUE(error && error->isCancelled());
    EXPECT_EQ(transport.endings(), CurlTransport::Endings{.cancelled = 1});

    // A stop asked for before the call must be noticed as well, not just one that arrives while
    // the transfer runs.
    std::stop_source already;
    already.request_stop();
    EXPECT_EQ(keloErrorOf([&] { return transport.send(request(server.baseURL(), "GET", "/stall"), already.get_token()); }),
              KeloError::transport("cancelled"));
}

TEST(CurlTransportTest, CallsAreAnsweredWhileAnotherCallWaits) {
    FakePlatformServer server;
    server.answer("GET", "/stall", FakeAnswer{.body = "late", .delay = 120s});
    server.answer("GET", "/api/me", FakeAnswer::json(200, "{}"));
    CurlTransport transport;
    std::stop_source stop;
    auto stalled = std::async(std::launch::async, [&] {
        return keloErrorOf([&] { return transport.send(request(server.baseURL(), "GET", "/stall"), stop.get_token()); });
    });
    // Once its request has arrived, the stalled call is surely inside the transport, and the calls
    // below overlap with it.
    ASSERT_TRUE(server.waitForCount("GET", "/stall", 1, eventually));
    // The stalled call's thread is the one moving the transfers now; the others must not wait
    // for its answer.
    auto quick = std::async(std::launch::async, [&] { return transport.send(request(server.baseURL(), "GET", "/api/me")); });
    // If calls had to queue behind the stalled one, this would run out after 30 s, well before the
    // 120 s delay ends.
    ASSERT_EQ(quick.wait_for(eventually), std::future_status::ready);
    EXPECT_EQ(quick.get().status, 200);
    EXPECT_EQ(transport.send(request(server.baseURL(), "GET", "/api/me")).status, 200);

    stop.request_stop();
    ASSERT_EQ(stalled.wait_for(eventually), std::future_status::ready);
    EXPECT_EQ(stalled.get(), KeloError::transport("cancelled"));
    // The counters belong to the transport, not to a call, so all three calls made through it show
    // up together.
    EXPECT_EQ(transport.endings(), (CurlTransport::Endings{.answered = 2, .cancelled = 1}));
}

TEST(CurlTransportTest, LostConnectionsReadOffline) {
    FakePlatformServer server;
    // Cuts the connection after 4 of the 10 body bytes; the part that did arrive must not be
    // passed off as an answer.
    server.answer("GET", "/cut", FakeAnswer{.body = "0123456789", .dropAfter = 4});
    RawSocketPeer closesAtOnce([](const std::string&) { return std::string(); });
    int unusedPort = 0;
    {
        // This peer lives only in the inner block. Its port was in use a moment ago and is given
        // up again when the block ends, so a connection to it later should find nobody listening.
        RawSocketPeer gone([](const std::string&) { return std::string(); });
        unusedPort = gone.port();
    }
    CurlTransport transport;
    const std::string urls[] = {server.baseURL() + "/cut", closesAtOnce.baseURL() + "/x",
                                "http://127.0.0.1:" + std::to_string(unusedPort) + "/x"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(keloErrorOf([&] { return transport.send(HTTPRequest{"GET", *URL::parse(url), {}, {}, {}}); }),
                  KeloError::offline());
    }
    // One each for the connection cut in the middle of a body, closed without any answer, and
    // refused at connecting. All three count as failed, none as a limit that ran out.
    EXPECT_EQ(transport.endings(), CurlTransport::Endings{.failed = 3});
}

TEST(CurlTransportTest, AnAnswerThatIsNotHTTP) {
    RawSocketPeer peer([](const std::string&) { return std::string("hello\r\nworld"); });
    CurlTransport transport;
    // A whole answer needs a real HTTP head, so these bytes are an error of their own kind and do
    // not read as offline.
    EXPECT_EQ(keloErrorOf([&] { return transport.send(request(peer.baseURL(), "GET", "/x")); }),
              KeloError::invalidResponse());

    HTTPStreamResponse stream = transport.stream(request(peer.baseURL(), "GET", "/x"));
    // A stream of the same bytes is not refused. Status 0 stands for no HTTP status, and the text
    // comes out as lines, so a caller has to look at the status before trusting what it reads.
    EXPECT_EQ(stream.status, 0);
    EXPECT_EQ(stream.lines.next({}), "hello");
    EXPECT_EQ(stream.lines.next({}), "world");
    EXPECT_EQ(stream.lines.next({}), std::nullopt);
}

TEST(CurlTransportTest, CookiesSetAtSignInAreSentLaterAndGoneAfterClearing) {
    FakePlatformServer server;
    server.answer("POST", "/api/auth/login",
                  FakeAnswer{.headers = {{"Set-Cookie", "kelo_session=abc; Path=/; HttpOnly"},
                                         {"Set-Cookie", "theme=dark; Path=/api"}},
                             .body = "{}"});
    server.answer("GET", "/api/me", FakeAnswer::json(200, "{}"));
    CurlTransport transport;
    CurlTransport other;
    transport.send(request(server.baseURL(), "POST", "/api/auth/login", {}, "{}"));
    transport.send(request(server.baseURL(), "GET", "/api/me"));
    other.send(request(server.baseURL(), "GET", "/api/me"));

    auto cookies = transport.cookieJar()->cookies();
    // Sorting by name frees the checks below from the jar's own order: kelo_session comes first,
    // theme second.
    std::ranges::sort(cookies, {}, &HTTPCookie::name);
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].name, "kelo_session");
    EXPECT_EQ(cookies[0].value, "abc");
    EXPECT_TRUE(cookies[0].httpOnly);
    EXPECT_EQ(cookies[1].path, "/api");
    EXPECT_TRUE(other.cookieJar()->cookies().empty());

    // Clears the jar of a transport that stays in use, so the next call must already go out
    // without a Cookie header.
    transport.cookieJar()->removeAll();
    EXPECT_TRUE(transport.cookieJar()->cookies().empty());
    transport.send(request(server.baseURL(), "GET", "/api/me"));

    // The log follows the order of the calls: entry 0 is transport before clearing, 1 is other, 2
    // is transport after clearing.
    const auto log = server.requests("GET", "/api/me");
    ASSERT_EQ(log.size(), 3u);
    const auto sent = log[0].header("Cookie");
    ASSERT_TRUE(sent);
    // Each cookie is looked for by itself, so the order of the two within the header does not
    // matter.
    EXPECT_NE(sent->find("kelo_session=abc"), std::string::npos);
    EXPECT_NE(sent->find("theme=dark"), std::string::npos);
    EXPECT_EQ(log[1].header("Cookie"), std::nullopt); // another transport has a jar of its own
    EXPECT_EQ(log[2].header("Cookie"), std::nullopt);
}

TEST(CurlTransportTest, AStreamHandsOverLinesAsTheyArrive) {
    FakePlatformServer server;
    std::promise<void> readFirst;
    // A shared_future can be copied into the server's handler, which a plain future cannot; the
    // promise stays here to open the gate.
    auto firstRead = readFirst.get_future().share();
    server.answer("GET", "/events", FakeAnswer{.headers = {{"Content-Type", "text/event-stream"}},
                                               .stream = [firstRead](FakeStream& out) {
                                                   // The CR and its LF are sent in separate writes.
                                                   // They must still count as one line end, without a
                                                   // stray CR on the line or an extra empty line.
                                                   out.write("event: hello\r");
                                                   out.write("\ndata: 1\n");
                                                   // The rest waits until the first lines were read: lines
                                                   // arrive before the answer ends.
                                                   firstRead.wait();
                                                   // The leading line feed makes an empty line, which
                                                   // has to be handed over because it is what ends an
                                                   // event in an event stream. The byte 0xff cannot
                                                   // occur in UTF-8 and is replaced by U+FFFD, the
                                                   // bytes EF BF BD.
                                                   out.write("\ndata: \xff\n");
                                                   out.write("tail");
                                               }});
    CurlTransport transport;
    HTTPStreamResponse stream = transport.stream(request(server.baseURL(), "GET", "/events"));
    EXPECT_EQ(stream.status, 200);
    EXPECT_EQ(stream.lines.next({}), "event: hello");
    EXPECT_EQ(stream.lines.next({}), "data: 1");
    // Must come after the two reads and before the next one. The server sends nothing further
    // until now, so a transport that waited for the whole answer would never get past the reads
    // above.
    readFirst.set_value();
    EXPECT_EQ(stream.lines.next({}), "");
    EXPECT_EQ(stream.lines.next({}), "data: \xEF\xBF\xBD");
    // The last line has no line feed; the end of the answer completes it.
    EXPECT_EQ(stream.lines.next({}), "tail");
    EXPECT_EQ(stream.lines.next({}), std::nullopt);
}

TEST(CurlTransportTest, CallsAreAnsweredWhileAStreamRuns) {
    FakePlatformServer server;
    std::promise<void> answered;
    auto callAnswered = answered.get_future().share();
    server.answer("GET", "/events", FakeAnswer{.stream = [callAnswered](FakeStream& out) {
                                                   out.write("data: 1\n");
                                                   // Keeps the stream open until the other call has its
                                                   // answer, so the two transfers do overlap.
                                                   callAnswered.wait();
                                                   out.write("data: 2\n");
                                               }});
    server.answer("GET", "/api/me", FakeAnswer::json(200, "{}"));
    CurlTransport transport;
    HTTPStreamResponse stream = transport.stream(request(server.baseURL(), "GET", "/events"));
    EXPECT_EQ(stream.lines.next({}), "data: 1");
    EXPECT_EQ(transport.send(request(server.baseURL(), "GET", "/api/me")).status, 200);
    answered.set_value();
    EXPECT_EQ(stream.lines.next({}), "data: 2"); // the stream still moves once its caller has gone
    EXPECT_EQ(stream.lines.next({}), std::nullopt);
    // A stream read to its end counts as answered, just like the whole call beside it.
    EXPECT_EQ(transport.endings(), CurlTransport::Endings{.answered = 2});
}

TEST(CurlTransportTest, DroppingTheLinesCancelsTheTransfer) {
    FakePlatformServer server;
    std::atomic<bool> writerStopped = false;
    server.answer("GET", "/events", FakeAnswer{.stream = [&](FakeStream& out) {
                                                   // A false result from write() or pause() is how the
                                                   // handler learns that its reader has gone.
                                                   while (out.write("data: x\n") && out.pause(20ms)) {
                                                   }
                                                   writerStopped = true;
                                                   // The flag has to be set before this, or the
                                                   // condition in waitFor() could be looked at while it
                                                   // is still false.
                                                   server.notify();
                                               }});
    CurlTransport transport;
    {
        // The stream is destroyed at the end of this block with its answer still running, and that
        // alone must stop the transfer.
        HTTPStreamResponse stream = transport.stream(request(server.baseURL(), "GET", "/events"));
        EXPECT_EQ(stream.lines.next({}), "data: x");
    }
    EXPECT_TRUE(server.waitFor([&](const auto&) { return writerStopped.load(); }, eventually));
    EXPECT_EQ(transport.endings(), CurlTransport::Endings{.cancelled = 1});
}

TEST(CurlTransportTest, AStreamCutShortEndsItsLinesWithOffline) {
    FakePlatformServer server;
    // The cut falls after four bytes, which are exactly the lines a and b with their line feeds.
    // Both are delivered; then next() throws instead of returning nullopt, so a caller can tell a
    // loss from a proper end.
    server.answer("GET", "/events", FakeAnswer{.body = "a\nb\nnever", .dropAfter = 4});
    CurlTransport transport;
    HTTPStreamResponse stream = transport.stream(request(server.baseURL(), "GET", "/events"));
    EXPECT_EQ(stream.lines.next({}), "a");
    EXPECT_EQ(stream.lines.next({}), "b");
    EXPECT_EQ(keloErrorOf([&] { return stream.lines.next({}); }), KeloError::offline());
}

TEST(CurlTransportTest, AStreamLineBeyondTheLimitEndsTheStream) {
    FakePlatformServer server;
    server.answer("GET", "/events", FakeAnswer{.stream = [](FakeStream& out) {
                                                   out.write("data: first\n");
                                                   // Never a line feed: a reader without a limit
                                                   // would hold all of it.
                                                   const std::string chunk(std::size_t{1} << 20, 'x');
                                                   // Goes on until the transport closes the connection,
                                                   // so the test can finish only if the limit on a line
                                                   // works.
                                                   while (out.write(chunk)) {
                                                   }
                                               }});
    CurlTransport transport;
    HTTPStreamResponse stream = transport.stream(request(server.baseURL(), "GET", "/events"));
    // Lines completed before the overlong one are still handed over.
    EXPECT_EQ(stream.lines.next({}), "data: first");
    EXPECT_EQ(keloErrorOf([&] { return stream.lines.next({}); }),
              KeloError::transport("the server sent a line that is too long"));
    // Failed and not cancelled: the transport ended this stream itself, its caller did not drop
    // it.
    EXPECT_EQ(transport.endings(), CurlTransport::Endings{.failed = 1});
}

// A server may answer with more than anyone could hold: a whole answer is cut off as soon as it
// passes the cap, whether it announced its length or not, and a stream is left to its line limit.
TEST(CurlTransportTest, AWholeAnswerPastItsCapEndsAsTooLarge) {
    // 64 << 10 is 65536 bytes, small enough to send a body of just that size and another of one
    // byte more.
    constexpr std::size_t cap = 64 << 10;
    const std::string chunk(std::size_t{1} << 20, 'x');
    // Added to on the server's side while this thread runs the calls, hence atomic.
    std::atomic<std::size_t> endlessWritten = 0;
    FakePlatformServer server;
    server.answer("GET", "/at-cap", FakeAnswer{.body = std::string(cap, 'x')});
    server.answer("GET", "/past-cap", FakeAnswer{.body = std::string(cap + 1, 'x')});
    server.answer("GET", "/endless", FakeAnswer{.stream = [&](FakeStream& out) {
                                                    // 256 MiB at most, sent without a length.
                                                    for (int i = 0; i < 256 && out.write(chunk); ++i)
                                                        endlessWritten += chunk.size();
                                                }});
    // Eighty values of 1000 bytes make 80000 bytes, past the cap of 65536 before any body. A head
    // can therefore be too large on its own.
    FakeAnswer longHead;
    for (int i = 0; i < 80; ++i)
        longHead.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'h'));
    server.answer("GET", "/long-head", longHead);
    CurlTransport transport(CurlTransport::Options{.maxAnswerBytes = cap});
    const auto tooLarge = KeloError::transport(std::string(CurlTransport::answerTooLargeText));

    // The cap itself is still allowed. This answer's head comes on top of a body of exactly that
    // size, so the two are not added up against one cap.
    EXPECT_EQ(transport.send(request(server.baseURL(), "GET", "/at-cap")).body.size(), cap);
    for (const char* path : {"/past-cap", "/endless", "/long-head"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(keloErrorOf([&] { return transport.send(request(server.baseURL(), "GET", path)); }), tooLarge);
    }
    // Cut off at the cap, not after the whole answer: what the server got out before it saw the
    // reader go is what the socket buffers hold, far from all of it.
    EXPECT_LT(endlessWritten.load(), std::size_t{64} << 20);
    EXPECT_EQ(transport.endings(), (CurlTransport::Endings{.answered = 1, .failed = 3}));

    // A stream's lines are not held together, so its body has no cap of this kind.
    HTTPStreamResponse stream = transport.stream(request(server.baseURL(), "GET", "/past-cap"));
    // The same 65537 bytes that send() refused come through here as one line, so the limit on a
    // line has to lie above that.
    EXPECT_EQ(stream.lines.next({}), std::string(cap + 1, 'x'));
    EXPECT_EQ(stream.lines.next({}), std::nullopt);
}

TEST(CurlTransportTest, AWholeAnswerHoldsAtMost32MiB) {
    constexpr std::size_t cap = std::size_t{32} << 20;
    // Pins the default at 32 << 20, which is 33554432 bytes.
    EXPECT_EQ(CurlTransport::Options{}.maxAnswerBytes, cap);
    const std::string chunk(std::size_t{1} << 20, 'x');
    FakePlatformServer server;
    server.answer("GET", "/announced", FakeAnswer{.body = std::string(cap + 1, 'x')});
    server.answer("GET", "/chunked", FakeAnswer{.stream = [&](FakeStream& out) {
                                                    // After 32 chunks of 1 MiB the sum equals the cap,
                                                    // which is still allowed. The condition uses <= so
                                                    // that a 33rd goes out and passes it.
                                                    for (std::size_t sent = 0; sent <= cap && out.write(chunk);)
                                                        sent += chunk.size();
                                                }});
    CurlTransport transport;
    for (const char* path : {"/announced", "/chunked"}) {
        SCOPED_TRACE(path);
        // The wording is written out here, while the test above uses the constant, so a change to
        // the text shows up at this line.
        EXPECT_EQ(keloErrorOf([&] { return transport.send(request(server.baseURL(), "GET", path)); }),
                  KeloError::transport("the server's answer is too large"));
    }
}

TEST(CurlTransportTest, RequestTargetsAreWrittenInASCII) {
    // An escape already present stays as it is: %20 must not turn into %2520. Bytes outside ASCII
    // are escaped one at a time in capital hex digits, C3 A9 as %C3%A9, and that includes bytes
    // that are not valid UTF-8, as in the last case.
    const std::pair<std::string, std::string> cases[] = {
        {"/api/docs?q=a%20b", "/api/docs?q=a%20b"},
        {"/api/docs/\xC3\xA9t\xC3\xA9", "/api/docs/%C3%A9t%C3%A9"},
        {"/x/\xff\xc3", "/x/%FF%C3"},
    };
    for (const auto& [raw, written] : cases)
        EXPECT_EQ(asciiRequestTarget(raw), written);
}

TEST(CurlTransportTest, TLSConnectionsSpeakHTTP2) {
    // The file named api/small.json is asked for below as /api/small.json.
    KeloAPIKitTest::NghttpdPeer peer(std::map<std::string, std::string>{{"api/small.json", R"({"ok":true})"}});
    CurlTransport transport(CurlTransport::Options{.caFile = peer.caFile()});
    // Eight threads use the one transport at the same time, so sharing it between callers is
    // tested along with the protocol.
    std::vector<std::future<HTTPResponse>> answers;
    for (int i = 0; i < 8; ++i)
        answers.push_back(std::async(std::launch::async, [&] {
            return transport.send(request(peer.baseURL(), "GET", "/api/small.json", {{"Accept", "application/json"}}));
        }));
    for (auto& answer : answers) {
        // get() throws again whatever send() threw on its thread, so a failed call is not lost.
        const HTTPResponse response = answer.get();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, R"({"ok":true})");
    }
    EXPECT_EQ(transport.lastHTTPVersion(), 2);

    // Without the test authority the certificate is refused, which the user reads as offline.
    CurlTransport untrusting;
    EXPECT_EQ(keloErrorOf([&] { return untrusting.send(request(peer.baseURL(), "GET", "/api/small.json")); }),
              KeloError::offline());
}

} // namespace CurlTransportTests
} // namespace KeloAPIKit
