#include "PTSLKit/grpc/GRPCChannel.hpp"

#include "PTSLKit/grpc/GRPCError.hpp"
#include "PTSLKit/grpc/HTTP2Error.hpp"

#include <nghttp2/nghttp2.h>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <system_error>

namespace PTSLKit {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto connectTimeout = std::chrono::seconds(5);
constexpr std::size_t readChunk = 16384;

std::exception_ptr cancelled() {
    return std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::operation_canceled)));
}

int pollTimeout(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Round up, so the poll never wakes a hair before the deadline and spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Looks without reading: true once the peer has closed or reset the connection.
bool hungUp(int fd) {
    pollfd fds{fd, POLLRDHUP, 0};
    return ::poll(&fds, 1, 0) > 0 && (fds.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void drain(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

} // namespace

struct GRPCChannel::Call {
    Call(const GRPCFrame::HeaderList& requestHeaders, std::vector<std::uint8_t> requestBody,
         std::chrono::nanoseconds callTimeout)
        : headers(requestHeaders), body(std::move(requestBody)), timeout(callTimeout) {}

    const GRPCFrame::HeaderList headers;
    const std::vector<std::uint8_t> body;
    const std::chrono::nanoseconds timeout;

    // Touched only by the thread driving the connection.
    std::size_t bodySent = 0;
    std::optional<Clock::time_point> deadline;
    bool timedOut = false;
    bool tooLarge = false; // its answer passed the cap and is no longer gathered
    GRPCFrame::HeaderList block;
    std::size_t blockBytes = 0; // of `block`, as HTTP/2 counts a header list
    Answer answer;              // handed to the caller once `done` is seen under the lock

    // Under the channel's mutex. Weak: the connection holds its calls, and a connection let
    // go of must not live on through them.
    std::weak_ptr<Connection> connection;
    bool submitted = false;
    bool done = false;
    std::exception_ptr error;
};

struct GRPCChannel::Connection {
    Connection(GRPCChannel& owner, int socket) : channel(owner), fd(socket) {
        nghttp2_session_callbacks* callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, onBeginFrame);
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, onBeginHeaders);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, onHeader);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, onFrameRecv);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, onDataChunk);
        nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, onFrameSend);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, onStreamClose);
        nghttp2_option* option = nullptr;
        nghttp2_option_new(&option);
        // The answer's ":status" and trailers are judged by us, leniently: a ":status" that
        // is not a number is ignored rather than a reason to reset the stream.
        nghttp2_option_set_no_http_messaging(option, 1);
        const int rv = nghttp2_session_client_new2(&session, callbacks, this, option);
        nghttp2_option_del(option);
        nghttp2_session_callbacks_del(callbacks);
        if (rv != 0) {
            ::close(fd);
            throw HTTP2Error::protocol(rv);
        }
        const nghttp2_settings_entry settings[] = {
            {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100},
            {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(maxHeaderListBytes)},
        };
        nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    }

    ~Connection() {
        nghttp2_session_del(session);
        ::close(fd);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    GRPCChannel& channel;
    const int fd;
    nghttp2_session* session = nullptr;
    bool active = true; // under the channel's mutex

    // Touched only by the driving thread.
    std::map<std::int32_t, std::shared_ptr<Call>> streams;
    std::vector<std::uint8_t> outbox;
    std::size_t outboxSent = 0;
    std::size_t wireBlockBytes = 0;   // of the header block being received, on the wire
    std::exception_ptr blockTooLarge; // why the session was given up, when a block was

    bool isActive() const {
        std::scoped_lock lock(channel.mutex_);
        return active;
    }

    /// Reads whatever is already there (a GOAWAY, the end of the connection) and says
    /// whether a new stream may be opened.
    bool probe() {
        if (!isActive()) return false;
        pollfd fds{fd, POLLIN, 0};
        if (::poll(&fds, 1, 0) > 0) {
            try {
                receive();
            } catch (...) {
                fail(std::current_exception());
                return false;
            }
        }
        return nghttp2_session_check_request_allowed(session) != 0 &&
               (nghttp2_session_want_read(session) || nghttp2_session_want_write(session));
    }

    void submit(const std::shared_ptr<Call>& call) {
        std::vector<nghttp2_nv> nv;
        nv.reserve(call->headers.size());
        for (const auto& [name, value] : call->headers) {
            nv.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                          value.size(), NGHTTP2_NV_FLAG_NONE});
        }
        nghttp2_data_provider provider{};
        provider.source.ptr = call.get();
        provider.read_callback = readBody;
        const std::int32_t id =
            nghttp2_submit_request(session, nullptr, nv.data(), nv.size(), &provider, nullptr);
        if (id < 0) {
            channel.complete(*call, std::make_exception_ptr(HTTP2Error::protocol(id)));
            return;
        }
        call->answer.streamId = id;
        streams.emplace(id, call);
    }

    void reset(std::int32_t id) { nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL); }

    /// Serialises every frame nghttp2 has queued and writes as much as the socket takes.
    void flush() {
        for (;;) {
            const std::uint8_t* data = nullptr;
            ssize_t n = 0;
            while ((n = nghttp2_session_mem_send(session, &data)) > 0)
                outbox.insert(outbox.end(), data, data + n);
            if (n < 0) throw HTTP2Error::protocol(static_cast<int>(n));
            if (outboxSent == outbox.size()) break;
            const ssize_t written =
                ::send(fd, outbox.data() + outboxSent, outbox.size() - outboxSent, MSG_NOSIGNAL);
            if (written < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                throw HTTP2Error::socket(errno);
            }
            outboxSent += static_cast<std::size_t>(written);
        }
        outbox.clear();
        outboxSent = 0;
    }

    bool wantsWrite() const { return outboxSent < outbox.size() || nghttp2_session_want_write(session); }

    /// Feeds everything readable now to nghttp2; throws when the connection has ended.
    void receive() {
        std::uint8_t buffer[readChunk];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                const ssize_t used = nghttp2_session_mem_recv(session, buffer, static_cast<std::size_t>(n));
                if (used < 0 && blockTooLarge) std::rethrow_exception(blockTooLarge);
                if (used < 0) throw HTTP2Error::protocol(static_cast<int>(used));
                if (static_cast<std::size_t>(n) < sizeof buffer) return;
                continue;
            }
            if (n == 0) throw HTTP2Error::closed();
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            throw HTTP2Error::socket(errno);
        }
    }

    /// The connection is finished: every call still on it fails with `error`.
    void fail(std::exception_ptr error) {
        {
            std::scoped_lock lock(channel.mutex_);
            active = false;
        }
        auto orphans = std::move(streams);
        streams.clear();
        for (auto& [id, call] : orphans)
            channel.complete(*call, error);
    }

    std::optional<Clock::time_point> nearestDeadline() const {
        std::optional<Clock::time_point> nearest;
        for (const auto& [id, call] : streams)
            if (call->deadline && !call->timedOut && (!nearest || *call->deadline < *nearest))
                nearest = call->deadline;
        return nearest;
    }

    void timeOut(Call& call) {
        call.timedOut = true;
        channel.complete(call, std::make_exception_ptr(GRPCError::connection("call timed out")));
        reset(call.answer.streamId);
    }

    /// Ends every call whose deadline has passed, also when its stream stays silent.
    void expire(Clock::time_point now) {
        for (auto& [id, call] : streams)
            if (call->deadline && !call->timedOut && now > *call->deadline) timeOut(*call);
    }

    static Call* callOf(void* self, std::int32_t id) {
        auto& streams = static_cast<Connection*>(self)->streams;
        const auto it = streams.find(id);
        return it == streams.end() ? nullptr : it->second.get();
    }

    static ssize_t readBody(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                            std::uint32_t* flags, nghttp2_data_source* source, void*) {
        auto* call = static_cast<Call*>(source->ptr);
        const std::size_t count = std::min(length, call->body.size() - call->bodySent);
        std::memcpy(buffer, call->body.data() + call->bodySent, count);
        call->bodySent += count;
        if (call->bodySent == call->body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(count);
    }

    static int onFrameSend(nghttp2_session*, const nghttp2_frame* frame, void* self) {
        if (frame->hd.type != NGHTTP2_DATA || !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) return 0;
        // The call's time starts once the whole request is out.
        if (Call* call = callOf(self, frame->hd.stream_id)) call->deadline = Clock::now() + call->timeout;
        return 0;
    }

    // Counts a header block's frames as they arrive, whatever stream they name: a block whose
    // fields no call counts (a pushed stream's) and that passes what we announced ends the
    // connection; HPACK state would oblige us to decode it to its end.
    static int onBeginFrame(nghttp2_session*, const nghttp2_frame_hd* hd, void* self) {
        auto* connection = static_cast<Connection*>(self);
        if (hd->type == NGHTTP2_HEADERS || hd->type == NGHTTP2_PUSH_PROMISE)
            connection->wireBlockBytes = hd->length;
        else if (hd->type == NGHTTP2_CONTINUATION)
            connection->wireBlockBytes += hd->length;
        else
            return 0;
        if (connection->wireBlockBytes <= maxHeaderListBytes) return 0;
        connection->blockTooLarge = std::make_exception_ptr(GRPCError::headersTooLarge(maxHeaderListBytes));
        if (Call* call = callOf(self, hd->stream_id))
            connection->channel.complete(*call, connection->blockTooLarge);
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    }

    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* self) {
        if (Call* call = callOf(self, frame->hd.stream_id)) {
            call->block.clear();
            call->blockBytes = 0;
        }
        return 0;
    }

    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                        std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                        std::uint8_t, void* self) {
        Call* call = callOf(self, frame->hd.stream_id);
        if (!call) return 0;
        // A field the peer's table holds costs it one byte and us its whole length, so the
        // list is counted as decoded. Past the announced size the call ends, nghttp2 resets
        // the stream and passes the rest of the block to no one.
        call->blockBytes += nameLength + valueLength + 32;
        if (call->blockBytes > maxHeaderListBytes) {
            call->block.clear();
            call->block.shrink_to_fit();
            static_cast<Connection*>(self)->channel.complete(
                *call, std::make_exception_ptr(GRPCError::headersTooLarge(maxHeaderListBytes)));
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        }
        call->block.emplace_back(std::string(reinterpret_cast<const char*>(name), nameLength),
                                 std::string(reinterpret_cast<const char*>(value), valueLength));
        return 0;
    }

    static int onDataChunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                           std::size_t length, void* self) {
        Call* call = callOf(self, id);
        if (!call || call->tooLarge) return 0;
        auto* connection = static_cast<Connection*>(self);
        const std::size_t limit = connection->channel.maxAnswerBytes_;
        if (length > limit - std::min(limit, call->answer.body.size())) {
            // Nothing more of it is kept: the call ends now and the stream is reset, while the
            // connection serves the other calls on.
            call->tooLarge = true;
            call->answer.body.clear();
            call->answer.body.shrink_to_fit();
            connection->channel.complete(*call, std::make_exception_ptr(GRPCError::tooLarge(limit)));
            connection->reset(id);
            return 0;
        }
        call->answer.body.insert(call->answer.body.end(), data, data + length);
        return 0;
    }

    static int onFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* self) {
        Call* call = callOf(self, frame->hd.stream_id);
        if (!call) return 0;
        if (frame->hd.type == NGHTTP2_HEADERS) {
            // The response headers and the trailers are read alike: the first ":status" of a
            // block counts when numeric, and a block's gRPC status replaces the one so far.
            for (const auto& [name, value] : call->block) {
                if (name != ":status") continue;
                if (auto status = GRPCFrame::decimal(value)) call->answer.httpStatus = *status;
                break;
            }
            if (auto status = GRPCFrame::trailers(call->block)) call->answer.status = std::move(status);
            call->block.clear();
        }
        if (call->deadline && !call->timedOut && Clock::now() > *call->deadline)
            static_cast<Connection*>(self)->timeOut(*call);
        return 0;
    }

    static int onStreamClose(nghttp2_session*, std::int32_t id, std::uint32_t errorCode, void* self) {
        auto* connection = static_cast<Connection*>(self);
        const auto it = connection->streams.find(id);
        if (it == connection->streams.end()) return 0;
        const std::shared_ptr<Call> call = std::move(it->second);
        connection->streams.erase(it);
        connection->channel.complete(*call,
                                     errorCode == NGHTTP2_NO_ERROR
                                         ? nullptr
                                         : std::make_exception_ptr(HTTP2Error::streamReset(errorCode)));
        return 0;
    }
};

GRPCChannel::GRPCChannel(PTSLEndpoint endpoint, std::size_t maxAnswerBytes)
    : endpoint_(std::move(endpoint)), maxAnswerBytes_(maxAnswerBytes),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

GRPCChannel::~GRPCChannel() {
    close();
    ::close(wakeFd_);
}

void GRPCChannel::wake() noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void GRPCChannel::complete(Call& call, std::exception_ptr error) {
    {
        std::scoped_lock lock(mutex_);
        if (call.done) return;
        call.done = true;
        call.error = std::move(error);
    }
    changed_.notify_all();
}

GRPCChannel::Answer GRPCChannel::exchange(const GRPCFrame::HeaderList& headers,
                                          std::vector<std::uint8_t> body, std::chrono::nanoseconds timeout,
                                          std::stop_token stop) {
    auto call = std::make_shared<Call>(headers, std::move(body), timeout);
    std::unique_lock lock(mutex_);
    pending_.push_back(call);
    if (driving_) {
        lock.unlock();
        wake();
        lock.lock();
    }
    while (!call->done) {
        if (!driving_) {
            driving_ = true;
            lock.unlock();
            drive(call, stop);
            lock.lock();
            driving_ = false;
            changed_.notify_all();
            continue;
        }
        changed_.wait(lock, stop, [&] { return call->done || !driving_; });
        if (!call->done && stop.stop_requested()) {
            // Leave the stream to whoever drives next: it resets it.
            call->done = true;
            call->error = cancelled();
            std::erase(pending_, call);
            if (call->submitted) resets_.emplace_back(call->connection, call->answer.streamId);
            lock.unlock();
            wake();
            lock.lock();
        }
    }
    if (call->error) std::rethrow_exception(call->error);
    return std::move(call->answer);
}

void GRPCChannel::drive(const std::shared_ptr<Call>& own, std::stop_token stop) {
    try {
        std::stop_callback onStop(stop, [this] { wake(); });
        driveOnce(own, stop);
    } catch (...) {
        complete(*own, std::current_exception());
    }
}

void GRPCChannel::driveOnce(const std::shared_ptr<Call>& own, std::stop_token stop) {
    for (;;) {
        std::vector<std::shared_ptr<Call>> fresh;
        std::vector<std::pair<std::weak_ptr<Connection>, std::int32_t>> resets;
        std::shared_ptr<Connection> connection;
        {
            std::scoped_lock lock(mutex_);
            if (own->done) return;
            resets.swap(resets_);
            connection = own->submitted ? own->connection.lock() : connection_;
            if (own->submitted && !connection) {
                // Its connection was let go of and is gone, and the call with it.
                own->done = true;
                own->error = std::make_exception_ptr(HTTP2Error::closed());
                return;
            }
            // Calls on a connection that close() let go of only finish what they started.
            if (connection == connection_) {
                fresh.assign(pending_.begin(), pending_.end());
                pending_.clear();
            }
        }
        const bool live = connection && connection->isActive();
        if (live)
            for (const auto& [where, id] : resets)
                if (where.lock() == connection) connection->reset(id);

        if (stop.stop_requested()) {
            {
                std::scoped_lock lock(mutex_);
                for (const auto& call : fresh)
                    if (call != own) pending_.push_back(call);
            }
            complete(*own, cancelled());
            if (live && own->answer.streamId > 0) {
                connection->reset(own->answer.streamId);
                try {
                    connection->flush();
                } catch (...) {
                    connection->fail(std::current_exception());
                }
            }
            return;
        }

        if (!fresh.empty()) {
            if (!connection || !connection->probe()) {
                std::shared_ptr<Connection> made;
                try {
                    made = connect(stop);
                } catch (...) {
                    if (stop.stop_requested()) {
                        std::scoped_lock lock(mutex_);
                        pending_.insert(pending_.begin(), fresh.begin(), fresh.end());
                        continue;
                    }
                    for (const auto& call : fresh)
                        complete(*call, std::current_exception());
                    continue;
                }
                std::scoped_lock lock(mutex_);
                connection_ = made;
                ++connects_;
                connection = std::move(made);
            }
            for (const auto& call : fresh)
                connection->submit(call);
            // Published after the stream ids, so that a caller who gives up can name its stream.
            std::scoped_lock lock(mutex_);
            for (const auto& call : fresh)
                if (call->answer.streamId > 0) {
                    call->connection = connection;
                    call->submitted = true;
                }
        }

        if (!connection || !connection->isActive()) {
            // Our call was on a connection that has ended; fail() has completed it.
            complete(*own, std::make_exception_ptr(HTTP2Error::closed()));
            return;
        }

        try {
            connection->flush();
            {
                std::scoped_lock lock(mutex_);
                if (own->done) return;
            }
            pollfd fds[2] = {
                {connection->fd, static_cast<short>(POLLIN | (connection->wantsWrite() ? POLLOUT : 0)), 0},
                {wakeFd_, POLLIN, 0}};
            if (::poll(fds, 2, pollTimeout(connection->nearestDeadline())) < 0 && errno != EINTR)
                throw HTTP2Error::socket(errno);
            if (fds[1].revents) drain(wakeFd_);
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) connection->receive();
            connection->expire(Clock::now());
            connection->flush();
        } catch (...) {
            connection->fail(std::current_exception());
        }
    }
}

std::shared_ptr<GRPCChannel::Connection> GRPCChannel::connect(std::stop_token stop) {
    const std::string port = std::to_string(endpoint_.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rv = ::getaddrinfo(endpoint_.host.c_str(), port.c_str(), &hints, &found); rv != 0)
        throw GRPCError::connection(endpoint_.authority() + " — " + ::gai_strerror(rv));
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    const auto deadline = Clock::now() + connectTimeout;
    int lastError = ETIMEDOUT;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Small request and answer frames must not wait for Nagle.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        int error = 0;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            while (error == EINPROGRESS || error == EINTR) {
                if (stop.stop_requested()) {
                    ::close(fd);
                    std::rethrow_exception(cancelled());
                }
                const int timeout = pollTimeout(deadline);
                if (timeout == 0) {
                    error = ETIMEDOUT;
                    break;
                }
                pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
                if (::poll(fds, 2, timeout) < 0) {
                    error = errno;
                    continue;
                }
                if (fds[1].revents) drain(wakeFd_);
                if (fds[0].revents) {
                    socklen_t length = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                }
            }
        }
        if (error == 0) return std::make_shared<Connection>(*this, fd);
        ::close(fd);
        lastError = error;
        if (Clock::now() >= deadline) break;
    }
    throw GRPCError::connection(endpoint_.authority() + " — " + std::strerror(lastError));
}

bool GRPCChannel::hasDeadConnection() const {
    std::shared_ptr<Connection> connection;
    {
        std::scoped_lock lock(mutex_);
        if (!connection_) return false;
        if (!connection_->active) return true;
        connection = connection_;
    }
    // A stream reset and the end of the connection may arrive together, and the call ends
    // at the reset; the socket already knows that the peer has gone.
    return hungUp(connection->fd);
}

void GRPCChannel::dropDeadConnection() {
    if (!hasDeadConnection()) return;
    // Calls still on it read what is left and end with it; the next exchange connects anew.
    std::scoped_lock lock(mutex_);
    connection_.reset();
}

bool GRPCChannel::isConnected() const {
    std::shared_ptr<Connection> connection;
    {
        std::scoped_lock lock(mutex_);
        if (!connection_ || !connection_->active) return false;
        connection = connection_;
    }
    return !hungUp(connection->fd);
}

std::uint64_t GRPCChannel::connectCount() const {
    std::scoped_lock lock(mutex_);
    return connects_;
}

void GRPCChannel::close() noexcept {
    std::shared_ptr<Connection> connection;
    {
        std::scoped_lock lock(mutex_);
        connection = std::exchange(connection_, nullptr);
    }
    // A driver polling this socket sees the end at once and fails the calls on it; the
    // socket itself is closed when the last user lets go.
    if (connection) ::shutdown(connection->fd, SHUT_RDWR);
}

} // namespace PTSLKit
