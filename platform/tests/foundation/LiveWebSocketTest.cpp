/*
 * Tests the live web socket against a real peer process that echoes messages and logs what it
 * sees. Opening does not report failure itself; the first operation on the socket does. The tests
 * cover sending from several threads, the two ways a connection ends and the different errors
 * these give, and receives that are interrupted while waiting. The last one runs a separate
 * program to watch what happens when a process exits during a close.
 */
#include "platform/foundation/LiveWebSocket.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/WebSocketPeer.hpp"
#include "support/process/ChildProcess.hpp"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace KeloAPIKit {
namespace LiveWebSocketTests {

using KeloAPIKitTest::WebSocketPeer;

// Throws on a malformed address, so a typing error in a test shows up with its text instead of as
// a read from an empty optional.
URL url(const std::string& text) {
    auto parsed = URL::parse(text);
    if (!parsed) throw std::invalid_argument(text);
    return *parsed;
}

std::shared_ptr<LiveWebSocket> openTo(const WebSocketPeer& peer, const std::string& path) {
    return LiveWebSocket::open(url(peer.url(path)), {{"Authorization", "Bearer token-1"}}, 30);
}

// Returns the KeloError that the operation throws, so that tests can compare it by value. Other
// exception types pass through to the test framework. If nothing is thrown the test is marked as
// failed, and the returned error merely gives the caller something to compare.
template <class Operation> KeloError failureOf(Operation operation) {
    try {
        operation();
    } catch (const KeloError& error) {
        return error;
    }
    ADD_FAILURE() << "the operation did not fail";
    return KeloError::invalidResponse();
}

TEST(LiveWebSocketTest, OpensWithExactlyTheGivenAuthorizationHeader) {
    WebSocketPeer peer;
    auto socket = openTo(peer, "/api/ws/live?x=1");
    socket->send("hello");
    EXPECT_EQ(socket->receive(), WebSocketMessage::text("hello"));

    const auto open = peer.awaitEvent("open");
    EXPECT_EQ(open["path"], "/api/ws/live?x=1");
    // The peer reports the header's values as a list, so a header sent twice would show up as a
    // second element.
    EXPECT_EQ(open["authorization"], nlohmann::json::array({"Bearer token-1"}));
    const auto names = open["headers"].get<std::vector<std::string>>();
    EXPECT_EQ(std::count(names.begin(), names.end(), "authorization"), 1);
}

TEST(LiveWebSocketTest, TextAndBinaryMessagesRoundTrip) {
    WebSocketPeer peer;
    auto socket = openTo(peer, "/");
    socket->send("grüße");
    // The peer answers this text with a binary message made of the bytes that the hex digits
    // spell: 00, ff and 0a.
    socket->send("bytes:00ff0a");
    socket->send("");
    EXPECT_EQ(socket->receive(), WebSocketMessage::text("grüße"));
    // The length is given explicitly because the first byte is zero and would otherwise end the
    // string at once.
    EXPECT_EQ(socket->receive(), WebSocketMessage::data(std::string("\x00\xff\n", 3)));
    EXPECT_EQ(socket->receive(), WebSocketMessage::text(""));
    EXPECT_NE(WebSocketMessage::text("a"), WebSocketMessage::data("a"));
}

TEST(LiveWebSocketTest, SendsFromManyThreadsGoOutOneAtATime) {
    WebSocketPeer peer;
    auto socket = openTo(peer, "/");
    constexpr int threads = 4, perThread = 50;
    // Declared after the socket, so the threads are joined before the socket they refer to is
    // released. The receives below run while the senders are still at work.
    std::vector<std::jthread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&socket, t] {
            for (int i = 0; i < perThread; ++i) {
                socket->send(std::to_string(t) + "-" + std::to_string(i));
                if (i % 10 == 0) socket->ping();
            }
        });
    std::set<std::string> echoed;
    for (int i = 0; i < threads * perThread; ++i) echoed.insert(socket->receive().payload);
    // The texts are distinct, such as "0-0" and "3-49", so 4 * 50 = 200 different echoes mean that
    // none was lost, doubled or mixed with another. The pings sent in between must not turn up as
    // messages.
    EXPECT_EQ(echoed.size(), std::size_t{threads * perThread});
}

TEST(LiveWebSocketTest, PingReturnsOnThePongAndFailsOnceTheServerClosed) {
    WebSocketPeer peer;
    auto socket = openTo(peer, "/");
    socket->ping();
    socket->ping();

    socket->send("before");
    // The peer takes this text as the order to close the connection, which it does with code 4000.
    socket->send("close");
    EXPECT_EQ(socket->receive(), WebSocketMessage::text("before")); // received before the close: still handed out
    EXPECT_EQ(failureOf([&] { socket->receive(); }), KeloError::transport("the server closed the connection"));
    EXPECT_EQ(failureOf([&] { socket->ping(); }), KeloError::transport("the server closed the connection"));
    EXPECT_EQ(peer.awaitEvent("closed")["code"], 4000);
}

TEST(LiveWebSocketTest, CloseSaysGoingAwayOnceAndFailsLaterOperations) {
    WebSocketPeer peer;
    auto socket = openTo(peer, "/");
    socket->send("x");
    EXPECT_EQ(socket->receive(), WebSocketMessage::text("x"));

    socket->close();
    socket->close();
    EXPECT_EQ(peer.awaitEvent("closed")["code"], 1001);
    // After a local close the operations fail as cancelled, which tells it apart from a close by
    // the server.
    const KeloError cancelled = KeloError::transport("cancelled");
    EXPECT_EQ(failureOf([&] { socket->send("y"); }), cancelled);
    EXPECT_EQ(failureOf([&] { socket->receive(); }), cancelled);
    EXPECT_EQ(failureOf([&] { socket->ping(); }), cancelled);
    socket->close();

    // Three calls to close must lead to a single closing event at the peer.
    std::size_t closes = 0;
    for (const auto& event : peer.log()) closes += event["event"] == "closed";
    EXPECT_EQ(closes, 1u);
}

TEST(LiveWebSocketTest, ReleasingTheLastHolderClosesWithGoingAway) {
    WebSocketPeer peer;
    {
        auto socket = openTo(peer, "/");
        socket->send("x");
        EXPECT_EQ(socket->receive(), WebSocketMessage::text("x"));
    }
    EXPECT_EQ(peer.awaitEvent("closed")["code"], 1001);
}

TEST(LiveWebSocketTest, AReceiveWaitingOnAnotherThreadEndsWithTheClose) {
    WebSocketPeer peer;
    auto socket = openTo(peer, "/");
    socket->ping(); // opened
    std::optional<KeloError> failure;
    std::jthread receiver([&] { failure = failureOf([&] { socket->receive(); }); });
    // The receiver may or may not be waiting yet when the close comes; both orders have to end as
    // cancelled.
    socket->close();
    // The join must come before the failure is read, since the other thread writes it without a
    // lock.
    receiver.join();
    EXPECT_EQ(failure, KeloError::transport("cancelled"));
}

TEST(LiveWebSocketTest, AFailedOpeningSurfacesOnTheFirstOperation) {
    WebSocketPeer peer;
    struct Case {
        const char* name;
        std::string url;
        KeloError expected;
    };
    // A refused connection counts as being offline, while a server that answers but rejects the
    // handshake counts as not reached. An unsupported scheme gives that second error too, and not
    // an exception from open.
    const Case cases[] = {
        {"handshake refused with 401", peer.url("/refuse/me"), KeloError::transport("the server could not be reached")},
        {"nobody listening", "ws://127.0.0.1:1/", KeloError::offline()},
        {"not a web-socket scheme", "ftp://127.0.0.1/", KeloError::transport("the server could not be reached")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto socket = LiveWebSocket::open(url(c.url), {{"Authorization", "Bearer t"}}, 30);
        EXPECT_EQ(failureOf([&] { socket->send("x"); }), c.expected);
        // The opening error is kept, so a later operation reports the same cause as the first.
        EXPECT_EQ(failureOf([&] { socket->receive(); }), c.expected);
        socket->close();
    }
    for (const auto& event : peer.log()) EXPECT_NE(event["event"], "open");
}

TEST(LiveWebSocketTest, AStoppedReceiveLeavesAsCancelledAndTheSocketStaysUsable) {
    WebSocketPeer peer;
    auto socket = openTo(peer, "/");
    std::stop_source stop;
    std::optional<KeloError> failure;
    std::jthread receiver([&] { failure = failureOf([&] { socket->receive(stop.get_token()); }); });
    stop.request_stop();
    receiver.join();
    EXPECT_EQ(failure, KeloError::transport("cancelled"));
    // The stop ends that one wait and not the connection, so the next message still makes the
    // round trip.
    socket->send("still here");
    EXPECT_EQ(socket->receive(), WebSocketMessage::text("still here"));
}

// A program that exits while a connection is still closing (the server stands still and never
// answers the close) ends that connection's thread on its way out instead of leaving it to run
// through the process's teardown, and exits cleanly.
TEST(LiveWebSocketTest, AProgramThatExitsWhileItsSocketIsClosingEndsTheSocketsThread) {
    WebSocketPeer peer;
    const auto program = std::filesystem::path(TESSALY_BINARY_DIR) / "bin" / "KeloAPIKitWebSocketAtExit";
    // The program is given the peer's process id besides its address, so it can act on the peer's
    // process as well as connect to it. The time limit turns a hanging exit into a failure.
    const auto result = Support::ChildProcess::run({program.string(), peer.url("/"), std::to_string(peer.pid())},
                                                   std::chrono::seconds(60));
    // Lets the halted peer run again before the checks, whatever their outcome.
    peer.signal(SIGCONT);
    EXPECT_TRUE(result.exit.succeeded()) << result.exit.description() << "\n" << result.errors;
    // The one thread left is the program's main thread, so the socket's own thread has already
    // ended.
    EXPECT_EQ(result.output, "threads at exit: 1\n") << result.errors;
    EXPECT_EQ(result.errors, "");
}

} // namespace LiveWebSocketTests
} // namespace KeloAPIKit
