#pragma once

#include "PTSLKit/grpc/GRPCFrame.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// A scripted cleartext HTTP/2 server on nghttp2's server session, in a thread of its own on
/// a free loopback port: for every request that has ended, `respond` gives the steps of the
/// answer, played in order (each step is written out before the next one starts). A script
/// that must not go on before the test says so holds at `untilReleased` until `release()`.
class H2TestServer {
public:
    struct Request {
        std::int32_t streamId = 0;
        PTSLKit::GRPCFrame::HeaderList headers;
        std::vector<std::uint8_t> body;
    };

    struct Step {
        enum class Kind { headers, data, pause, hold, reset, goAway, closeConnection, raw };
        Kind kind = Kind::headers;
        PTSLKit::GRPCFrame::HeaderList headers{};
        std::vector<std::uint8_t> data{};
        bool endStream = false;
        std::chrono::milliseconds pause{0};

        static Step headerBlock(PTSLKit::GRPCFrame::HeaderList headers, bool endStream = false);
        static Step dataFrame(std::vector<std::uint8_t> data, bool endStream = false);
        static Step wait(std::chrono::milliseconds pause);
        /// Waits for `release()`; passes at once after it.
        static Step untilReleased();
        static Step resetStream();
        /// GOAWAY (no error) that lets this stream, and those before it, finish.
        static Step goAwayAfterThisStream();
        /// An orderly close: the server stops writing and reads until the client closes, so
        /// the client reads the end of the connection (never a reset from unread bytes).
        static Step dropConnection();
        /// `bytes` written as they are after what the session has queued: frames nghttp2
        /// would not make (a header block of any size, HPACK of our own). The session
        /// knows nothing of them.
        static Step rawBytes(std::vector<std::uint8_t> bytes);
    };
    using Script = std::vector<Step>;

    /// ":status" 200 and the gRPC content type, one DATA frame with `message` framed, and the
    /// trailers with grpc-status 0.
    static Script unaryAnswer(const std::vector<std::uint8_t>& message);

    explicit H2TestServer(std::function<Script(const Request&)> respond);
    ~H2TestServer();
    H2TestServer(const H2TestServer&) = delete;
    H2TestServer& operator=(const H2TestServer&) = delete;

    int port() const { return port_; }
    /// Connections accepted so far.
    int connections() const;
    /// Every request that has ended, in order of arrival.
    std::vector<Request> requests() const;
    /// Lets every script held at `untilReleased` go on, now and from now on.
    void release();
    /// Waits until `count` requests have ended (at most `limit`); false when they did not.
    bool awaitRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    struct Client;
    struct Stream;

    void run();
    void accept(std::vector<std::unique_ptr<Client>>& clients);
    void requestEnded(Client& client, std::int32_t id);
    bool play(Client& client, std::chrono::steady_clock::time_point now);

    const std::function<Script(const Request&)> respond_;
    int listener_ = -1;
    int stopFd_ = -1;
    int releaseFd_ = -1;
    int port_ = 0;
    std::atomic<bool> released_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    int connections_ = 0;
    std::vector<Request> requests_;
    std::thread thread_;
};
