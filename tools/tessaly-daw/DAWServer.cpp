/*
 * Serves one gRPC method over unencrypted HTTP/2 on the loopback address. After listen() has bound
 * the port, run() accepts connections and gives each its own thread in serve(), where nghttp2
 * parses the input and calls back into Connection. The callbacks collect a request per stream,
 * answer() passes its body to the handler when the request ends, and flush() sends what was
 * queued. Threads share the handler, which may thus run several times at once, and the eventfd
 * that wakes them all on a stop.
 */
#include "tools/tessaly-daw/DAWServer.hpp"

#include "PTSLKit/grpc/GRPCFrame.hpp"
#include "tools/tessaly-daw/DAWError.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace TessalyDAW {

namespace {

using PTSLKit::GRPCFrame;

// The limit holds for each stream's body. Past it the data is no longer kept, and answer() refuses
// the call.
constexpr std::size_t maxRequestBody = 64 * 1024 * 1024;

// Points into `headers`, which must outlive the submit call (nghttp2 copies the texts).
std::vector<nghttp2_nv> nameValues(const GRPCFrame::HeaderList& headers) {
    std::vector<nghttp2_nv> list;
    // nghttp2_nv declares its pointers without const although the library does not write through
    // them, hence the casts.
    for (const auto& [name, value] : headers)
        list.push_back(nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                                  reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(),
                                  value.size(), NGHTTP2_NV_FLAG_NONE});
    return list;
}

// Loops because send may take only part of the data. False means the connection is of no more use,
// which includes a send that ran into the time limit set in serve().
bool sendAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default end the process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

// State of one connection, used only by the thread that runs serve(). nghttp2 keeps its address as
// user data for the callbacks, so it must stay in place until the session is deleted.
struct DAWServer::Connection {
    // A request as it comes in, then its reply on the way out. `sent` counts the bytes of `out`
    // already handed to nghttp2 and never passes its size.
    struct Stream {
        std::string path, method;
        std::string body;
        bool tooLarge = false;
        std::string out;
        std::size_t sent = 0;
    };

    Connection(DAWServer& owner, int socket) : server(owner), fd(socket) {}

    DAWServer& server;
    int fd;
    nghttp2_session* session = nullptr;
    std::map<int32_t, Stream> streams;
    // Set by answer() and acted on by the loop in serve(), since the connection cannot be torn
    // down from inside a callback.
    bool drop = false;

    static Connection& of(void* user) { return *static_cast<Connection*>(user); }

    // Only a header block that opens a request makes an entry; trailers sent by the client belong
    // to an existing one.
    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
            of(user).streams[frame->hd.stream_id];
        return 0;
    }

    // Called once per header field. The text is copied into the stream because nghttp2's buffers
    // last only for the callback.
    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                        const uint8_t* value, size_t valueLength, uint8_t, void* user) {
        auto found = of(user).streams.find(frame->hd.stream_id);
        if (found == of(user).streams.end()) return 0;
        const std::string_view key(reinterpret_cast<const char*>(name), nameLength);
        const std::string_view text(reinterpret_cast<const char*>(value), valueLength);
        if (key == ":path") found->second.path = text;
        if (key == ":method") found->second.method = text;
        return 0;
    }

    static int onDataChunk(nghttp2_session*, uint8_t, int32_t streamId, const uint8_t* data, size_t length,
                           void* user) {
        auto found = of(user).streams.find(streamId);
        if (found == of(user).streams.end()) return 0;
        Stream& stream = found->second;
        // A chunk that would pass the limit is dropped, but reading goes on, so the request
        // reaches its end and gets a proper refusal. The flag is never cleared, even if a later,
        // smaller chunk fits again.
        if (stream.body.size() + length > maxRequestBody)
            stream.tooLarge = true;
        else
            stream.body.append(reinterpret_cast<const char*>(data), length);
        return 0;
    }

    static int onFrame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        // The end flag sits on HEADERS when a request has no body, otherwise on the last DATA
        // frame. The handler runs inside this callback, so other streams of the same connection
        // wait for it.
        const bool requestEnds = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                                 (frame->hd.flags & NGHTTP2_FLAG_END_STREAM);
        if (requestEnds) of(user).answer(frame->hd.stream_id);
        return 0;
    }

    // Until this runs, a stream that was left unanswered keeps its entry.
    static int onStreamClose(nghttp2_session*, int32_t streamId, uint32_t, void* user) {
        of(user).streams.erase(streamId);
        return 0;
    }

    // nghttp2 calls this during flush() whenever it can send more of a reply. For 20,000 bytes and
    // a length of 16,384, the first call copies 16,384 and the second 3,616, after which the
    // trailers are queued. An empty reply goes straight to the trailers.
    static ssize_t readBody(nghttp2_session* session, int32_t streamId, uint8_t* buffer, size_t length,
                            uint32_t* flags, nghttp2_data_source*, void* user) {
        auto found = of(user).streams.find(streamId);
        if (found == of(user).streams.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        Stream& stream = found->second;
        const std::size_t count = std::min(length, stream.out.size() - stream.sent);
        std::memcpy(buffer, stream.out.data() + stream.sent, count);
        stream.sent += count;
        if (stream.sent == stream.out.size()) {
            *flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
            // NO_END_STREAM keeps the last DATA frame from closing the stream, because the gRPC
            // status must still follow in the trailers.
            const GRPCFrame::HeaderList trailers = GRPCFrame::statusTrailers(0, {});
            const auto nv = nameValues(trailers);
            if (nghttp2_submit_trailer(session, streamId, nv.data(), nv.size()) != 0)
                return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        }
        return static_cast<ssize_t>(count);
    }

    // One header block that ends the stream: an HTTP error, or a gRPC status without a body.
    void respondStatus(int32_t streamId, int httpStatus, std::int64_t grpcCode, const std::string& message) {
        GRPCFrame::HeaderList headers = GRPCFrame::responseHeaders();
        if (httpStatus != 200) {
            // Replaces the whole list, so a plain HTTP error carries no gRPC headers.
            headers = {{":status", std::to_string(httpStatus)}};
        } else {
            const GRPCFrame::HeaderList status = GRPCFrame::statusTrailers(grpcCode, message);
            headers.insert(headers.end(), status.begin(), status.end());
        }
        const auto nv = nameValues(headers);
        // Without a data provider nghttp2 puts the end flag on the header block itself.
        nghttp2_submit_response(session, streamId, nv.data(), nv.size(), nullptr);
    }

    // Checks the method, then the size, and only then runs the handler. The gRPC codes used are 12
    // (unimplemented), 8 (resource exhausted) and 13 (internal). Replies are only queued here;
    // flush() sends them.
    void answer(int32_t streamId) {
        auto found = streams.find(streamId);
        if (found == streams.end()) return;
        Stream& stream = found->second;
        if (stream.path != GRPCFrame::unaryPath || stream.method != "POST") {
            respondStatus(streamId, 200, 12, fmt::format("no method {} {}", stream.method, stream.path));
            return;
        }
        if (stream.tooLarge) {
            respondStatus(streamId, 200, 8, "request too large");
            return;
        }
        DAWReply reply;
        // An exception must not pass through nghttp2's C code, which called this function, so it
        // becomes a gRPC status.
        try {
            reply = server.handler_(stream.body);
        } catch (const std::exception& e) {
            reply.kind = DAWReply::Kind::grpcStatus;
            reply.grpcCode = 13;
            reply.grpcMessage = e.what();
        }
        switch (reply.kind) {
        case DAWReply::Kind::message: {
            // The body moves into the stream because readBody reads it after this function has
            // returned and `reply` is gone.
            stream.out = std::move(reply.body);
            const GRPCFrame::HeaderList headers = GRPCFrame::responseHeaders();
            const auto nv = nameValues(headers);
            nghttp2_data_provider provider{};
            provider.read_callback = readBody;
            nghttp2_submit_response(session, streamId, nv.data(), nv.size(), &provider);
            break;
        }
        case DAWReply::Kind::httpStatus:
            respondStatus(streamId, reply.httpStatus, 0, {});
            break;
        case DAWReply::Kind::grpcStatus:
            respondStatus(streamId, 200, reply.grpcCode, reply.grpcMessage);
            break;
        // Nothing is queued, so the stream stays open until the client or the connection ends it.
        case DAWReply::Kind::silent:
            break;
        case DAWReply::Kind::dropConnection:
            drop = true;
            break;
        }
    }

    // Sends all that nghttp2 has queued. The data pointer is valid only until the next mem_send,
    // so each piece must be written out completely first.
    bool flush() {
        for (;;) {
            const uint8_t* data = nullptr;
            const ssize_t size = nghttp2_session_mem_send(session, &data);
            if (size < 0) return false;
            if (size == 0) return true;
            if (!sendAll(fd, data, static_cast<std::size_t>(size))) return false;
        }
    }
};

DAWServer::DAWServer(Handler handler) : handler_(std::move(handler)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        throw DAWError(DAWError::Kind::network, fmt::format("eventfd: {}", std::strerror(errno)));
}

// run() must have returned by now, because its threads poll wakeFd_.
DAWServer::~DAWServer() {
    if (listenFd_ >= 0) ::close(listenFd_);
    ::close(wakeFd_);
}

// Port 0 lets the system choose a free port. If a step fails after the socket is made, the
// destructor closes it.
void DAWServer::listen(std::uint16_t port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw DAWError(DAWError::Kind::network, fmt::format("socket: {}", std::strerror(errno)));
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw DAWError(DAWError::Kind::network,
                       fmt::format("cannot listen on 127.0.0.1:{}: {}", port, std::strerror(errno)));
    if (::listen(listenFd_, 128) != 0)
        throw DAWError(DAWError::Kind::network, fmt::format("listen: {}", std::strerror(errno)));
    // Reads back the bound address, so port_ holds the real port even when 0 was asked for.
    socklen_t size = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
}

void DAWServer::run(std::stop_token stop) {
    // Runs on the thread that requests the stop, or at once if that has already happened. Nothing
    // reads the eventfd, so it stays readable and wakes the accept loop and all connections, not
    // just the first to notice.
    std::stop_callback wake(stop, [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    });
    struct Worker {
        std::atomic<bool> finished{false};
        std::thread thread;
    };
    // A list, because each thread holds a reference to its Worker and entries must not move when
    // others are added or erased.
    std::list<Worker> workers;
    const auto reap = [&workers](bool all) {
        for (auto it = workers.begin(); it != workers.end();) {
            // Joining a finished worker hardly waits, as its flag is set after serve() returns;
            // with `all` the join waits for the connection to end.
            if (all || it->finished) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    };
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Ended threads are collected at each new connection, so they do not pile up in a long
        // run.
        reap(false);
        Worker& worker = workers.emplace_back();
        worker.thread = std::thread([this, fd, &worker] {
            serve(fd);
            worker.finished = true;
        });
    }
    // After a stop the connections see the same eventfd and end by themselves, so this join comes
    // to an end. No thread may outlive run(), since they use this object.
    reap(true);
}

// Owns `fd` from here on and closes it at the end.
void DAWServer::serve(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Limits a blocked send to five seconds, so a peer that stops reading cannot hold this thread,
    // and with it the join in run(), for ever.
    timeval sendLimit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);

    Connection connection(*this, fd);
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Connection::onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, Connection::onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Connection::onDataChunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Connection::onFrame);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Connection::onStreamClose);
    nghttp2_session_server_new(&connection.session, callbacks, &connection);
    // The session has its own copy of the callbacks.
    nghttp2_session_callbacks_del(callbacks);

    // Queued before the first flush because a server must open an HTTP/2 connection with its
    // SETTINGS frame.
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
    nghttp2_submit_settings(connection.session, NGHTTP2_FLAG_NONE, settings, 1);

    std::vector<uint8_t> buffer(16384);
    // flush() comes first, so queued replies leave before the thread waits for input and also
    // before a drop is acted on. When nghttp2 wants neither to read nor to write, the session is
    // over.
    while (
        connection.flush() && !connection.drop &&
        (nghttp2_session_want_read(connection.session) || nghttp2_session_want_write(connection.session))) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // On a stop, GOAWAY tells the client the last stream that was processed.
        if (fds[1].revents) {
            nghttp2_submit_goaway(connection.session, NGHTTP2_FLAG_NONE,
                                  nghttp2_session_get_last_proc_stream_id(connection.session),
                                  NGHTTP2_NO_ERROR, nullptr, 0);
            connection.flush();
            break;
        }
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        // Zero means that the peer has closed its side.
        if (received <= 0) break;
        // The callbacks, and through them answer() and the handler, run inside this call.
        if (nghttp2_session_mem_recv(connection.session, buffer.data(), static_cast<size_t>(received)) < 0)
            break;
    }
    if (connection.drop) {
        // An orderly close: the peer reads the end of the stream rather than a reset, which
        // closing with its unread bytes still queued would send.
        ::shutdown(fd, SHUT_WR);
        // Input is read and thrown away until the peer closes, a stop arrives or two seconds have
        // passed. The poll waits at most 100 ms so that the deadline is checked even when nothing
        // comes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(fds, 2, 100) < 0 && errno != EINTR) break;
            if (fds[1].revents ||
                ((fds[0].revents & (POLLIN | POLLHUP)) && ::recv(fd, buffer.data(), buffer.size(), 0) <= 0))
                break;
        }
    }
    nghttp2_session_del(connection.session);
    ::close(fd);
}

} // namespace TessalyDAW
