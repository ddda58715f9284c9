// The only file that sees Boost.Beast and Asio: they compile slowly and bring many names.
#include "platform/foundation/LiveWebSocket.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/URLLoadingError.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace KeloAPIKit {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

KeloError closedByServer() {
    return KeloError::transport("the server closed the connection");
}

KeloError cancelled() {
    return KeloError::transport(std::string(KeloError::cancelledText));
}

// Asio's and Beast's errors in the URL-loading terms the rest of the kit words for the user.
KeloError failureOf(const beast::error_code& error) {
    using Code = URLLoadingError::Code;
    if (error == websocket::error::closed || error == asio::error::eof || error == asio::error::connection_reset ||
        error == asio::error::broken_pipe)
        return closedByServer();
    Code code = Code::unknown;
    if (error == asio::error::operation_aborted) code = Code::cancelled;
    else if (error == beast::error::timeout || error == asio::error::timed_out) code = Code::timedOut;
    else if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again ||
             error == asio::error::no_data)
        code = Code::cannotFindHost;
    else if (error == asio::error::connection_refused || error == asio::error::network_unreachable ||
             error == asio::error::host_unreachable)
        code = Code::cannotConnectToHost;
    else if (error.category() == asio::error::get_ssl_category() || error == asio::ssl::error::stream_truncated)
        code = Code::secureConnectionFailed;
    else if (error == websocket::error::upgrade_declined || error.category() == beast::http::make_error_code(beast::http::error::bad_version).category() ||
             error.category() == websocket::make_error_code(websocket::error::closed).category())
        code = Code::badServerResponse;
    return KeloError::from(URLLoadingError(code, error.message()));
}

struct Completion {
    bool done = false;
    std::optional<KeloError> error;
};

struct Outgoing {
    enum class Kind { text, ping };
    Kind kind;
    std::string text;
    std::shared_ptr<Completion> completion;
};

// The connections' threads. A connection's thread ends on its own once its last handler ran,
// which for a closing connection can be as late as its time limit. One still running when the
// program exits is ended and joined then, rather than left to run on while the process tears
// down what it uses (Asio's and OpenSSL's statics, the heap its handlers hold).
class ConnectionThreads {
public:
    // Made before the first connection's TLS context, so its teardown at exit comes before
    // OpenSSL's own.
    static ConnectionThreads& shared() {
        static ConnectionThreads threads;
        return threads;
    }

    // Runs `io` on a thread of its own until its work is done. `keep` holds what `io` belongs
    // to until then; `end` ends the connection from any thread, and runs only at exit.
    void run(std::shared_ptr<void> keep, asio::io_context& io, std::function<void()> end) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<asio::io_context> stopper(std::shared_ptr<asio::io_context>(keep, &io));
        std::scoped_lock lock(mutex_);
        joinEnded();
        threads_.push_back({std::move(stopper), std::move(end), done,
                            std::thread([keep = std::move(keep), &io, done]() mutable {
                                io.run();
                                keep.reset();
                                *done = true;
                            })});
    }

    ~ConnectionThreads() {
        std::scoped_lock lock(mutex_);
        for (auto& running : threads_)
            if (!*running.done) running.end();
        // Ending aborts the socket, so each pending operation fails at once and the thread's
        // work runs out; a thread that still runs after that is stopped and left to the exit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (auto& running : threads_) {
            while (!*running.done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (*running.done) {
                running.thread.join();
                continue;
            }
            if (auto io = running.io.lock()) io->stop();
            running.thread.detach();
        }
    }

private:
    struct Running {
        std::weak_ptr<asio::io_context> io;
        std::function<void()> end;
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };

    ConnectionThreads() = default;

    // The threads that ended by themselves meanwhile: joining them returns at once.
    void joinEnded() {
        std::erase_if(threads_, [](Running& running) {
            if (!*running.done) return false;
            running.thread.join();
            return true;
        });
    }

    std::mutex mutex_;
    std::vector<Running> threads_;
};

} // namespace

// What the callers' threads and the connection's own thread share. Every field below the
// mutex is guarded by it; it is never held across an Asio call that could run a handler.
class LiveWebSocket::Core : public std::enable_shared_from_this<Core> {
public:
    virtual ~Core() = default;

    // The connection's thread runs until the last handler is done: the opening, then the
    // pending read, which ends with the connection.
    void start() {
        asio::post(io_, [self = shared_from_this()] { self->open(); });
        ConnectionThreads::shared().run(shared_from_this(), io_, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                asio::post(self->io_, [self] { self->end(cancelled()); });
        });
    }

    void request(Outgoing::Kind kind, std::string text, std::stop_token stop) {
        auto completion = std::make_shared<Completion>();
        std::unique_lock lock(mutex_);
        if (failure_) throw *failure_;
        outbox_.push_back({kind, std::move(text), completion});
        asio::post(io_, [self = shared_from_this()] { self->pump(); });
        if (!changed_.wait(lock, stop, [&] { return completion->done; })) throw cancelled();
        if (completion->error) throw *completion->error;
    }

    WebSocketMessage receive(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [&] { return !inbox_.empty() || failure_; })) throw cancelled();
        if (inbox_.empty() || closeRequested_) throw *failure_;
        WebSocketMessage message = std::move(inbox_.front());
        inbox_.pop_front();
        return message;
    }

    void close() {
        {
            std::scoped_lock lock(mutex_);
            if (closeRequested_) return;
            closeRequested_ = true;
            if (failure_) return; // already over: nothing left to close
            failure_ = cancelled();
        }
        changed_.notify_all();
        asio::post(io_, [self = shared_from_this()] { self->beginClose(); });
    }

protected:
    Core(const URL& url, const HTTPHeaders& headers, double timeout)
        : headers_(headers),
          timeout_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout))) {
        host_ = url.host();
        if (host_.size() > 2 && host_.front() == '[') host_ = host_.substr(1, host_.size() - 2);
        port_ = url.port();
        hostHeader_ = url.host() + (port_.empty() ? "" : ":" + port_);
        target_ = url.path().empty() ? "/" : url.path();
        if (url.query()) target_ += "?" + *url.query();
    }

    // Each runs on the connection's thread only.
    virtual void open() = 0;
    virtual void write(const Outgoing& outgoing) = 0;
    virtual void sendClose() = 0;
    virtual void abort() = 0;

    // The opening handshake is done: keep a read pending for the connection's whole life and
    // send what waited for the opening.
    void opened() {
        opened_ = true;
        read();
        if (closing_) sendClose(); // closed while the handshake ran: say goodbye at once
        else pump();
    }
    virtual void read() = 0;

    void received(WebSocketMessage message) {
        {
            std::scoped_lock lock(mutex_);
            inbox_.push_back(std::move(message));
        }
        changed_.notify_all();
    }

    void ponged() {
        std::shared_ptr<Completion> completion;
        {
            std::scoped_lock lock(mutex_);
            if (awaitingPong_.empty()) return; // unasked for: the server's own keep-alive
            completion = std::move(awaitingPong_.front());
            awaitingPong_.pop_front();
            completion->done = true;
        }
        changed_.notify_all();
    }

    void written(const beast::error_code& error) {
        writing_ = false;
        const Outgoing outgoing = std::move(current_);
        if (error) return end(failureOf(error));
        {
            std::scoped_lock lock(mutex_);
            if (outgoing.kind == Outgoing::Kind::ping) awaitingPong_.push_back(outgoing.completion);
            else outgoing.completion->done = true;
        }
        changed_.notify_all();
        if (closePending_) {
            closePending_ = false;
            return sendClose();
        }
        pump();
    }

public:
    // The connection is over: every waiter learns why, and nothing more is written.
    void end(const KeloError& error) {
        {
            std::scoped_lock lock(mutex_);
            if (!failure_) failure_ = error;
            for (auto& outgoing : outbox_) fail(*outgoing.completion);
            for (auto& completion : awaitingPong_) fail(*completion);
            outbox_.clear();
            awaitingPong_.clear();
            ended_ = true;
        }
        changed_.notify_all();
        abort();
    }

protected:
    bool closing_ = false; // the connection's thread alone

    HTTPHeaders headers_;
    std::chrono::steady_clock::duration timeout_;
    std::string host_, port_, hostHeader_, target_;
    asio::io_context io_;

private:
    void fail(Completion& completion) {
        completion.done = true;
        completion.error = failure_;
    }

    void pump() {
        if (!opened_ || writing_ || closing_) return;
        {
            std::scoped_lock lock(mutex_);
            if (ended_ || outbox_.empty()) return;
            current_ = std::move(outbox_.front());
            outbox_.pop_front();
        }
        writing_ = true;
        write(current_);
    }

    void beginClose() {
        if (closing_) return;
        closing_ = true;
        {
            std::scoped_lock lock(mutex_);
            for (auto& outgoing : outbox_) fail(*outgoing.completion);
            outbox_.clear();
        }
        changed_.notify_all();
        if (!opened_) return abort(); // still opening: nothing to say goodbye to
        if (writing_) closePending_ = true;
        else sendClose();
    }

    // The connection's thread alone.
    bool opened_ = false, writing_ = false, closePending_ = false;
    Outgoing current_{};

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<KeloError> failure_;
    bool closeRequested_ = false, ended_ = false;
    std::deque<WebSocketMessage> inbox_;
    std::deque<Outgoing> outbox_;
    std::deque<std::shared_ptr<Completion>> awaitingPong_;
};

namespace {

template <class Next> class Socket final : public LiveWebSocket::Core {
    static constexpr bool secure = !std::is_same_v<Next, beast::tcp_stream>;

public:
    Socket(const URL& url, const HTTPHeaders& headers, double timeout)
        : Core(url, headers, timeout), resolver_(io_), ws_(makeStream()) {}

private:
    websocket::stream<Next> makeStream() {
        if constexpr (secure) {
            tls_.emplace(asio::ssl::context::tls_client);
            tls_->set_default_verify_paths();
            tls_->set_verify_mode(asio::ssl::verify_peer);
            return websocket::stream<Next>(io_, *tls_);
        } else {
            return websocket::stream<Next>(io_);
        }
    }

    std::shared_ptr<Socket> self() { return std::static_pointer_cast<Socket>(shared_from_this()); }

    void open() override {
        resolver_.async_resolve(host_, port_.empty() ? (secure ? "443" : "80") : port_,
                                [self = self()](beast::error_code error, tcp::resolver::results_type results) {
                                    if (error) return self->end(failureOf(error));
                                    if (self->closing_) return self->end(cancelled());
                                    self->connect(results);
                                });
    }

    void connect(const tcp::resolver::results_type& results) {
        beast::get_lowest_layer(ws_).expires_after(timeout_);
        beast::get_lowest_layer(ws_).async_connect(results, [self = self()](beast::error_code error, auto) {
            if (error) return self->end(failureOf(error));
            if (self->closing_) return self->end(cancelled());
            if constexpr (secure) self->secureChannel();
            else self->handshake();
        });
    }

    void secureChannel() {
        if constexpr (secure) {
            auto& tlsStream = ws_.next_layer();
            if (!SSL_set_tlsext_host_name(tlsStream.native_handle(), host_.c_str()))
                return end(KeloError::from(URLLoadingError(URLLoadingError::Code::secureConnectionFailed)));
            tlsStream.set_verify_callback(asio::ssl::host_name_verification(host_));
            tlsStream.async_handshake(asio::ssl::stream_base::client, [self = self()](beast::error_code error) {
                if (error) return self->end(failureOf(error));
                if (self->closing_) return self->end(cancelled());
                self->handshake();
            });
        }
    }

    void handshake() {
        // From here the web socket keeps its own time limits.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout limits{};
        limits.handshake_timeout = timeout_;
        limits.idle_timeout = websocket::stream_base::none();
        limits.keep_alive_pings = false;
        ws_.set_option(limits);
        ws_.set_option(websocket::stream_base::decorator([headers = headers_](websocket::request_type& request) {
            for (const auto& [name, value] : headers) request.set(name, value);
        }));
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong) ponged();
        });
        ws_.async_handshake(hostHeader_, target_, [self = self()](beast::error_code error) {
            if (error) return self->end(failureOf(error));
            // The close keeps its time limit on a timer of its own (sendClose), which an abort
            // cancels: Beast's would hold the connection's thread to its end even after an abort.
            websocket::stream_base::timeout limits{};
            limits.handshake_timeout = websocket::stream_base::none();
            limits.idle_timeout = websocket::stream_base::none();
            limits.keep_alive_pings = false;
            self->ws_.set_option(limits);
            self->opened();
        });
    }

    void read() override {
        ws_.async_read(buffer_, [self = self()](beast::error_code error, std::size_t) {
            if (error) return self->end(failureOf(error));
            std::string payload = beast::buffers_to_string(self->buffer_.data());
            self->buffer_.consume(self->buffer_.size());
            self->received(self->ws_.got_text() ? WebSocketMessage::text(std::move(payload))
                                                : WebSocketMessage::data(std::move(payload)));
            self->read();
        });
    }

    // `outgoing` stays in place until written() runs.
    void write(const Outgoing& outgoing) override {
        auto done = [self = self()](beast::error_code error, auto...) { self->written(error); };
        if (outgoing.kind == Outgoing::Kind::ping) return ws_.async_ping({}, std::move(done));
        ws_.text(true);
        ws_.async_write(asio::buffer(outgoing.text), std::move(done));
    }

    // The pending read ends once the server answers the close, or the time limit passes.
    void sendClose() override {
        closeLimit_.expires_after(timeout_);
        closeLimit_.async_wait([self = self()](beast::error_code error) {
            if (!error) self->abort();
        });
        ws_.async_close(websocket::close_code::going_away, [self = self()](beast::error_code) {});
    }

    void abort() override {
        resolver_.cancel();
        closeLimit_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    std::optional<asio::ssl::context> tls_;
    tcp::resolver resolver_;
    asio::steady_timer closeLimit_{io_};
    websocket::stream<Next> ws_;
    beast::flat_buffer buffer_;
};

} // namespace

std::shared_ptr<LiveWebSocket> LiveWebSocket::open(const URL& url, const HTTPHeaders& headers,
                                                   double timeout) {
    ConnectionThreads::shared();
    std::string scheme = url.scheme();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::shared_ptr<Core> core;
    if (scheme == "wss") core = std::make_shared<Socket<beast::ssl_stream<beast::tcp_stream>>>(url, headers, timeout);
    else core = std::make_shared<Socket<beast::tcp_stream>>(url, headers, timeout);
    if (scheme != "ws" && scheme != "wss") {
        // Every operation fails; the connection's thread never starts.
        core->end(KeloError::from(URLLoadingError(URLLoadingError::Code::unknown, "not a web-socket URL")));
        return std::shared_ptr<LiveWebSocket>(new LiveWebSocket(std::move(core)));
    }
    core->start();
    return std::shared_ptr<LiveWebSocket>(new LiveWebSocket(std::move(core)));
}

LiveWebSocket::~LiveWebSocket() {
    core_->close();
}

void LiveWebSocket::send(const std::string& text, std::stop_token stop) {
    core_->request(Outgoing::Kind::text, text, std::move(stop));
}

WebSocketMessage LiveWebSocket::receive(std::stop_token stop) {
    return core_->receive(std::move(stop));
}

void LiveWebSocket::ping(std::stop_token stop) {
    core_->request(Outgoing::Kind::ping, {}, std::move(stop));
}

void LiveWebSocket::close() {
    core_->close();
}

} // namespace KeloAPIKit
