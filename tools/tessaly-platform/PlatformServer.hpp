#pragma once

#include "platform/memory/MemoryBackend.hpp"
#include "tools/tessaly-platform/TokenLedger.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace TessalyPlatform {

struct ServerOptions {
    /// 0 picks a free port.
    int port = 0;
    /// Both given: HTTPS with this certificate chain and key (PEM files).
    std::optional<std::string> tlsCertificate, tlsKey;
    /// The clock the tokens expire by.
    TokenLedger::Clock now = std::chrono::system_clock::now;
    /// How long an event stream may stay silent before a comment line goes out: it keeps the
    /// client's idle limit from firing and shows the server that the reader has gone.
    std::chrono::milliseconds heartbeat{15000};
    /// The most bytes a request's body may hold: room for a long print uploaded whole, and a
    /// bound on what one request can make the server hold.
    std::size_t maxRequestBytes = std::size_t{512} << 20;
};

/// The platform's routes on 127.0.0.1, answered by the in-memory back end over the demo seed.
/// Requests are read and answers written with the records the live services use; a refusal is
/// its status with {"error": code}. Authorised routes admit only bearer tokens that the served
/// sign-in handed out (random ones, see TokenLedger) and that have not expired; anything else
/// gets 401 with {"error": "unauthorized"}, so the client's refresh runs. A refresh token is
/// traded once. Sign-up is refused: the server knows the demo account only. A body past
/// `maxRequestBytes` gets 413, one sent without a length 411.
///
/// The constructor binds the port (throws std::runtime_error when it cannot); start() serves on
/// a thread of its own and returns once requests are taken; stop() (any thread, also the
/// destructor) ends every open stream and waits for the server to wind down.
class PlatformServer {
public:
    explicit PlatformServer(ServerOptions options);
    ~PlatformServer();
    PlatformServer(const PlatformServer&) = delete;
    PlatformServer& operator=(const PlatformServer&) = delete;

    int port() const { return port_; }
    /// "http://127.0.0.1:PORT" ("https://" with TLS), without a trailing "/".
    std::string baseURL() const;
    KeloAPIKit::MemoryBackend& backend() { return *backend_; }
    TokenLedger& ledger() { return *ledger_; }

    void start();
    void stop();

    /// A token stopped at the next heartbeat or when the server stops, whichever comes first.
    std::stop_token nextBeat();
    bool stopping() const;

private:
    void addRoutes();
    void beat(std::stop_token stop);

    ServerOptions options_;
    std::shared_ptr<TokenLedger> ledger_;
    std::unique_ptr<KeloAPIKit::MemoryBackend> backend_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable_any beatChanged_;
    std::stop_source beatSource_;
    bool stopping_ = false;
    std::thread listener_;
    std::jthread heart_;
};

} // namespace TessalyPlatform
