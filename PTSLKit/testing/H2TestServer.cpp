/*
 * Runs the server as one loop on one thread, which polls the listener, two eventfds and the client
 * sockets. Received bytes go into nghttp2, whose callbacks collect each request in its Stream;
 * when a request ends, `respond_` supplies its script, and play() turns the due steps into frames
 * and writes them out. Sessions and streams are touched by that thread alone, so the mutex guards
 * just the request log and the connection count. Other threads reach the loop through the
 * eventfds, which wake its poll.
 */
#include "PTSLKit/testing/H2TestServer.hpp"

#include <nghttp2/nghttp2.h>

#include <arpa/inet.h>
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
#include <memory>
#include <optional>
#include <stdexcept>

using Clock = std::chrono::steady_clock;
using PTSLKit::GRPCFrame;

// One request and the progress of its answer. While the request is still arriving, `due` is empty,
// which keeps play() away from it; afterwards `next` is the index of the step to play and `due`
// the earliest time for it.
struct H2TestServer::Stream {
    Request request;
    Script script;
    std::size_t next = 0;
    std::optional<Clock::time_point> due; // set once the request has ended
    // Offset into the data step being sent; play() sets it back to 0 for each such step.
    std::size_t dataSent = 0;
    bool held = false; // at an untilReleased step, before release()
    bool closed = false;
};

// One accepted connection. nghttp2 holds its address as the callbacks' user data, so it lives
// behind a unique_ptr and stays put when the vector of clients grows.
struct H2TestServer::Client {
    H2TestServer* server = nullptr;
    int fd = -1;
    nghttp2_session* session = nullptr;
    std::map<std::int32_t, Stream> streams;
    bool closing = false; // written out and shut for writing; read until the client closes
    // Marks the client for removal at the end of the loop's pass; erasing it earlier would shift
    // the indexes that pair `clients` with the polled descriptors.
    bool dropped = false;

    ~Client() {
        nghttp2_session_del(session);
        if (fd >= 0) ::close(fd);
    }

    static Client& of(void* self) { return *static_cast<Client*>(self); }

    // The first HEADERS frame of a stream creates its entry. Request trailers find the same entry,
    // and their fields are appended to the same list.
    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* self) {
        if (frame->hd.type == NGHTTP2_HEADERS)
            of(self).streams[frame->hd.stream_id].request.streamId = frame->hd.stream_id;
        return 0;
    }
    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                        std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                        std::uint8_t, void* self) {
        of(self).streams[frame->hd.stream_id].request.headers.emplace_back(
            std::string(reinterpret_cast<const char*>(name), nameLength),
            std::string(reinterpret_cast<const char*>(value), valueLength));
        return 0;
    }
    static int onDataChunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                           std::size_t length, void* self) {
        auto& body = of(self).streams[id].request.body;
        body.insert(body.end(), data, data + length);
        return 0;
    }
    // A request without a body ends with its HEADERS frame, others with DATA or trailers. nghttp2
    // calls this after it has delivered the frame's contents, so headers and body are complete
    // here.
    static int onFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* self) {
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
            of(self).server->requestEnded(of(self), frame->hd.stream_id);
        return 0;
    }
    // Marked only: play() may be walking the streams while nghttp2 closes one.
    static int onStreamClose(nghttp2_session*, std::int32_t id, std::uint32_t, void* self) {
        const auto it = of(self).streams.find(id);
        if (it != of(self).streams.end()) it->second.closed = true;
        return 0;
    }
    // Called by nghttp2 while it builds DATA frames, once or more for a step. With 40000 bytes and
    // a `length` of 16384 it hands over 16384, 16384 and then 7232 bytes, the last with EOF. An
    // empty step reports EOF on its first call.
    static ssize_t readData(nghttp2_session*, std::int32_t id, std::uint8_t* buffer, std::size_t length,
                            std::uint32_t* flags, nghttp2_data_source* source, void* self) {
        auto& stream = of(self).streams[id];
        const auto& data = *static_cast<const std::vector<std::uint8_t>*>(source->ptr);
        const std::size_t count = std::min(length, data.size() - stream.dataSent);
        std::memcpy(buffer, data.data() + stream.dataSent, count);
        stream.dataSent += count;
        if (stream.dataSent == data.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(count);
    }

    // Bytes taken from the session or added by a raw step that still have to be written to the
    // socket.
    std::vector<std::uint8_t> out;

    // Takes every frame nghttp2 has queued, in order; false on a session error.
    bool serialize() {
        // Points into nghttp2's own memory, valid just until the next mem_send call, so each piece
        // is copied into `out`.
        const std::uint8_t* data = nullptr;
        ssize_t n = 0;
        while ((n = nghttp2_session_mem_send(session, &data)) > 0)
            out.insert(out.end(), data, data + n);
        return n == 0;
    }

    // Serialises and writes everything out; false when the peer is gone.
    bool flush() {
        if (!serialize()) return false;
        std::size_t done = 0;
        while (done < out.size()) {
            // send() may take only a part, so `done` advances by what it took. MSG_NOSIGNAL turns
            // a vanished peer into an error return instead of a SIGPIPE that would end the test
            // process.
            const ssize_t w = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (w < 0 && errno == EAGAIN) {
                // The socket does not block: when its buffer is full, wait up to 100 ms for room
                // and try again.
                pollfd fds{fd, POLLOUT, 0};
                ::poll(&fds, 1, 100);
                continue;
            }
            if (w < 0) return false;
            done += static_cast<std::size_t>(w);
        }
        out.clear();
        return true;
    }
};

H2TestServer::Step H2TestServer::Step::headerBlock(GRPCFrame::HeaderList headers, bool endStream) {
    return {.kind = Kind::headers, .headers = std::move(headers), .endStream = endStream};
}

H2TestServer::Step H2TestServer::Step::dataFrame(std::vector<std::uint8_t> data, bool endStream) {
    return {.kind = Kind::data, .data = std::move(data), .endStream = endStream};
}

H2TestServer::Step H2TestServer::Step::wait(std::chrono::milliseconds pause) {
    return {.kind = Kind::pause, .pause = pause};
}

H2TestServer::Step H2TestServer::Step::untilReleased() {
    return {.kind = Kind::hold};
}

H2TestServer::Step H2TestServer::Step::resetStream() {
    return {.kind = Kind::reset};
}

H2TestServer::Step H2TestServer::Step::goAwayAfterThisStream() {
    return {.kind = Kind::goAway};
}

H2TestServer::Step H2TestServer::Step::dropConnection() {
    return {.kind = Kind::closeConnection};
}

H2TestServer::Step H2TestServer::Step::rawBytes(std::vector<std::uint8_t> bytes) {
    return {.kind = Kind::raw, .data = std::move(bytes)};
}

// Only the trailers end the stream; an end flag on an earlier step would leave no place for the
// gRPC status.
H2TestServer::Script H2TestServer::unaryAnswer(const std::vector<std::uint8_t>& message) {
    return {Step::headerBlock(GRPCFrame::responseHeaders()), Step::dataFrame(GRPCFrame::encode(message)),
            Step::headerBlock(GRPCFrame::statusTrailers(0, ""), true)};
}

H2TestServer::H2TestServer(std::function<Script(const Request&)> respond) : respond_(std::move(respond)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 here, so bind() picks a free one, and getsockname() writes it back into
    // `address`.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen");
    port_ = ntohs(address.sin_port);
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    releaseFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Comes last because run() uses the descriptors set up above as soon as it starts.
    thread_ = std::thread([this] { run(); });
}

H2TestServer::~H2TestServer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
    // The thread must be gone before the descriptors are closed, since its loop polls them until
    // it returns.
    thread_.join();
    ::close(listener_);
    ::close(stopFd_);
    ::close(releaseFd_);
}

int H2TestServer::connections() const {
    std::scoped_lock lock(mutex_);
    return connections_;
}

std::vector<H2TestServer::Request> H2TestServer::requests() const {
    std::scoped_lock lock(mutex_);
    return requests_;
}

void H2TestServer::release() {
    // Set before the wake-up is written. In the other order the loop could wake, find the flag
    // still false, hold the script again and sleep on with nothing left to wake it.
    released_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(releaseFd_, &one, sizeof one);
}

// Counts from the start of the server: once two requests have ended, a call with 2 returns at
// once. The condition is tested before waiting, so an earlier notification is not missed.
bool H2TestServer::awaitRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void H2TestServer::accept(std::vector<std::unique_ptr<Client>>& clients) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The listener does not block, so a connection that vanished after the poll ends up here
    // instead of stalling the loop.
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto client = std::make_unique<Client>();
    client->server = this;
    client->fd = fd;
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Client::onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, Client::onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Client::onDataChunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Client::onFrameRecv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Client::onStreamClose);
    // Scripts may send what HTTP forbids (a ":status" that is no number); nghttp2 must not refuse.
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_no_http_messaging(option, 1);
    nghttp2_session_server_new2(&client->session, callbacks, client.get(), option);
    // The session has copied the options and callbacks, so both can be deleted now.
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
    // Only queued here; the flush at the end of play() sends it in the same pass, ahead of any
    // answer, as HTTP/2 requires of a server's SETTINGS.
    nghttp2_submit_settings(client->session, NGHTTP2_FLAG_NONE, settings, 1);
    clients.push_back(std::move(client));
    std::scoped_lock lock(mutex_);
    ++connections_;
}

void H2TestServer::requestEnded(Client& client, std::int32_t id) {
    auto& stream = client.streams[id];
    {
        // Held just for the log entry, so that `respond_`, which runs on the server thread, may
        // itself call requests() or connections() without a deadlock.
        std::scoped_lock lock(mutex_);
        requests_.push_back(stream.request);
    }
    arrived_.notify_all();
    stream.script = respond_(stream.request);
    // run() reads the clock after receiving, so the first step is already due in the same pass.
    stream.due = Clock::now();
}

// Plays every step that is due; false when the connection is to go.
bool H2TestServer::play(Client& client, Clock::time_point now) {
    for (auto& [id, stream] : client.streams) {
        // Goes on through the script until it ends, holds, or reaches a pause that moves `due`
        // past `now`.
        while (stream.due && !stream.held && *stream.due <= now && stream.next < stream.script.size()) {
            const Step& step = stream.script[stream.next++];
            if (step.kind == Step::Kind::hold) {
                if (!released_) {
                    stream.held = true;
                    // Stays on the hold step: after release() clears `held`, the step is read
                    // again, finds `released_` set and is passed.
                    --stream.next;
                }
                continue;
            }
            const std::uint8_t flags = step.endStream ? NGHTTP2_FLAG_END_STREAM : NGHTTP2_FLAG_NONE;
            std::vector<nghttp2_nv> nv;
            switch (step.kind) {
            case Step::Kind::headers:
                // nghttp2 copies names and values under NV_FLAG_NONE, so the casts merely suit its
                // non-const fields and `nv` may end with this step.
                for (const auto& [name, value] : step.headers)
                    nv.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                                  reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())),
                                  name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
                nghttp2_submit_headers(client.session, flags, id, nullptr, nv.data(), nv.size(), nullptr);
                break;
            case Step::Kind::data: {
                stream.dataSent = 0;
                nghttp2_data_provider provider{};
                // nghttp2 keeps this pointer and reads through it later, when frames are taken
                // out, so the script must stay unchanged until the data has been sent.
                provider.source.ptr = const_cast<std::vector<std::uint8_t>*>(&step.data);
                provider.read_callback = Client::readData;
                nghttp2_submit_data(client.session, flags, id, &provider);
                break;
            }
            case Step::Kind::pause:
                // Counted from this pass's time: at 1000 ms a pause of 50 makes the next step due
                // at 1050, and run() derives its poll timeout from that.
                stream.due = now + step.pause;
                break;
            case Step::Kind::hold:
                break;
            case Step::Kind::reset:
                nghttp2_submit_rst_stream(client.session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
                break;
            case Step::Kind::goAway:
                nghttp2_submit_goaway(client.session, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR, nullptr, 0);
                break;
            case Step::Kind::raw:
                // Frames already queued in the session must come out first, or the raw bytes would
                // overtake them.
                if (!client.serialize()) return false;
                client.out.insert(client.out.end(), step.data.begin(), step.data.end());
                break;
            case Step::Kind::closeConnection:
                if (!client.flush()) return false;
                ::shutdown(client.fd, SHUT_WR);
                // Stops the scripts of all streams on this connection: run() no longer plays it
                // and reads on only to notice the client's end.
                client.closing = true;
                return true;
            }
            // One step at a time, so DATA and trailers leave in script order.
            if (!client.flush()) return false;
        }
    }
    std::erase_if(client.streams, [](const auto& entry) { return entry.second.closed; });
    // Needed even when no step was due, because nghttp2 queues frames of its own while receiving,
    // such as SETTINGS and PING acknowledgements.
    return client.flush();
}

void H2TestServer::run() {
    std::vector<std::unique_ptr<Client>> clients;
    for (;;) {
        // The earliest step that only time can bring on. Held scripts are left out, since the
        // release eventfd wakes the loop for them; with nothing due the poll waits without limit.
        std::optional<Clock::time_point> nextDue;
        for (const auto& client : clients)
            for (const auto& [id, stream] : client->streams)
                if (!client->closing && stream.due && !stream.held && stream.next < stream.script.size() &&
                    (!nextDue || *stream.due < *nextDue))
                    nextDue = stream.due;
        int timeout = -1;
        // Rounded up, so 0.4 ms left gives a timeout of 1, where 0 would make the loop spin. An
        // overdue step gives a negative count, clamped to 0.
        if (nextDue)
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(*nextDue - Clock::now()).count(), 0, INT_MAX));
        // The first three entries are stop, listener and release, so fds[3] belongs to clients[0].
        constexpr std::size_t firstClient = 3;
        std::vector<pollfd> fds{{stopFd_, POLLIN, 0}, {listener_, POLLIN, 0}, {releaseFd_, POLLIN, 0}};
        for (const auto& client : clients)
            fds.push_back({client->fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), timeout);
        if (fds[0].revents) return;
        if (fds[1].revents) accept(clients);
        if (fds[2].revents) {
            // Reading sets the eventfd's counter back to 0; otherwise every later poll would
            // return at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(releaseFd_, &count, sizeof count);
            for (const auto& client : clients)
                for (auto& [id, stream] : client->streams)
                    stream.held = false;
        }
        // Bounded by `fds`, not `clients`: accept() may just have added a client that was not
        // polled in this pass.
        for (std::size_t i = firstClient; i < fds.size(); ++i) {
            Client& client = *clients[i - firstClient];
            if (!fds[i].revents) continue;
            std::uint8_t buffer[16384];
            const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
            // Zero is the client's orderly end, and EAGAIN only means there was nothing to read
            // after all.
            if (n <= 0 && !(n < 0 && errno == EAGAIN)) {
                client.dropped = true;
                continue;
            }
            // A closing connection only waits for the client's end; what it still sends is moot.
            if (n > 0 && !client.closing &&
                nghttp2_session_mem_recv(client.session, buffer, static_cast<std::size_t>(n)) < 0)
                client.dropped = true;
        }
        const auto now = Clock::now();
        for (const auto& client : clients)
            if (!client->dropped && !client->closing && !play(*client, now)) client->dropped = true;
        std::erase_if(clients, [](const auto& client) { return client->dropped; });
    }
}
