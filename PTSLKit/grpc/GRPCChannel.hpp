#pragma once

#include "PTSLKit/grpc/GRPCFrame.hpp"
#include "PTSLKit/transport/PTSLEndpoint.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace PTSLKit {

/// One cleartext HTTP/2 connection (prior knowledge, no TLS, no upgrade) to one endpoint,
/// made on first use and kept, that runs unary gRPC exchanges on a new stream each. Socket
/// I/O is our own (non-blocking, poll); framing and HPACK are libnghttp2's client session.
///
/// Thread rule: any thread, concurrently. There is no I/O thread: the calling threads take
/// turns driving the connection, so a lone caller does its own I/O without hand-offs, and
/// while one call drives, the others' streams progress too. No lock is held across I/O.
class GRPCChannel {
public:
    /// What came back on one stream, not yet judged.
    struct Answer {
        std::int32_t streamId = 0;
        std::int64_t httpStatus = 200;           ///< the last numeric ":status"; 200 when none
        std::optional<GRPCFrame::Status> status; ///< the last status found in a header block
        std::vector<std::uint8_t> body;          ///< every DATA payload, in order
    };

    /// The most bytes an answer's body may hold by default: a session's text of tens of
    /// thousands of tracks and clips fits many times over.
    static constexpr std::size_t defaultMaxAnswerBytes = std::size_t{32} << 20;

    /// The most bytes one header block of an answer may hold, as HTTP/2 counts them (each
    /// field's name and value after HPACK decoding, plus 32): announced to the server as
    /// SETTINGS_MAX_HEADER_LIST_SIZE and held to. A call whose block passes it ends with
    /// GRPCError::headersTooLarge and its stream is reset (libnghttp2 decodes the rest of the
    /// block for no one, at most 8 CONTINUATION frames); a block no call counts whose frames
    /// pass it on the wire ends the connection.
    static constexpr std::size_t maxHeaderListBytes = 16384;

    /// `maxAnswerBytes`: past it an exchange ends with GRPCError::tooLarge and its stream is
    /// reset, so a peer cannot make the client hold what it likes.
    explicit GRPCChannel(PTSLEndpoint endpoint, std::size_t maxAnswerBytes = defaultMaxAnswerBytes);
    ~GRPCChannel();
    GRPCChannel(const GRPCChannel&) = delete;
    GRPCChannel& operator=(const GRPCChannel&) = delete;

    /// One attempt: reuses the live connection or connects (5 s limit), opens a stream,
    /// sends `headers` and then `body` with END_STREAM, and gathers the answer until the
    /// stream ends. The time-out runs from the moment the request is written out.
    /// Throws GRPCError::connection (cannot connect: "host:port — reason"; "call timed out"),
    /// GRPCError::tooLarge (the answer's body passed the cap), GRPCError::headersTooLarge
    /// (a header block passed maxHeaderListBytes),
    /// HTTP2Error (connection or stream failed), std::system_error operation_canceled once
    /// `stop` is requested.
    Answer exchange(const GRPCFrame::HeaderList& headers, std::vector<std::uint8_t> body,
                    std::chrono::nanoseconds timeout, std::stop_token stop);

    /// True when a connection is kept that has ended: found broken or closed by an exchange,
    /// or closed by the peer as far as the socket tells without reading it.
    bool hasDeadConnection() const;
    /// Forgets the kept connection when it has ended; a live one stays.
    void dropDeadConnection();
    /// True when a connection is kept and, as far as the socket tells without reading it,
    /// the peer has not closed it.
    bool isConnected() const;
    /// Number of connections made so far.
    std::uint64_t connectCount() const;
    /// Shuts the kept connection down; calls still on it fail. The next exchange connects
    /// anew. Never fails.
    void close() noexcept;

private:
    struct Call;
    struct Connection;

    void drive(const std::shared_ptr<Call>& own, std::stop_token stop);
    void driveOnce(const std::shared_ptr<Call>& own, std::stop_token stop);
    std::shared_ptr<Connection> connect(std::stop_token stop);
    void complete(Call& call, std::exception_ptr error);
    void wake() noexcept;

    const PTSLEndpoint endpoint_;
    const std::size_t maxAnswerBytes_;
    const int wakeFd_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::shared_ptr<Connection> connection_;
    std::deque<std::shared_ptr<Call>> pending_;                              // waiting for a stream
    std::vector<std::pair<std::weak_ptr<Connection>, std::int32_t>> resets_; // abandoned streams
    bool driving_ = false;
    std::uint64_t connects_ = 0;
};

} // namespace PTSLKit
