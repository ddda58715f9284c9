#pragma once

#include "platform/foundation/HTTPTransport.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace KeloAPIKit {

/// The limits and trust of one CurlTransport.
struct CurlTransportOptions {
    /// Seconds a transfer may go without a byte moving (a request's own timeout replaces it).
    double requestTimeout = 60;
    /// Seconds a transfer may take in all.
    double resourceTimeout = 604800;
    /// Connections open at once to one host; further requests wait for one (HTTP/1.1 only:
    /// HTTP/2 requests share one connection).
    long maxConnectionsPerHost = 6;
    /// The most bytes the body of a whole answer may hold, and the head of any answer: past it
    /// the transfer ends with KeloError::transport(CurlTransport::answerTooLargeText), even when
    /// the answer never said its length. A stream's body is bounded by its line limit instead.
    std::size_t maxAnswerBytes = std::size_t{32} << 20;
    /// Certificate authorities to trust instead of the system's: for tests on loopback.
    std::optional<std::filesystem::path> caFile = std::nullopt;
};

/// The transport over libcurl. Each transport owns one multi handle, so requests to one host
/// share connections and, over TLS, multiplex on HTTP/2. One thread at a time drives it and
/// touches curl's handles: a caller waiting for its answer when nobody else drives, else the
/// thread driving already or the transport's worker thread; the others hand it work and wake it.
/// Each transport has its own in-memory cookie store, shared by all its requests. Only http and
/// https are spoken; GETs follow redirects, plain http only to this machine's loopback (refused
/// before anything connects elsewhere), and once a request has reached an https address it
/// follows none to plain http. Any thread, concurrently; destroying the transport cancels what
/// is still running.
class CurlTransport final : public HTTPTransport {
public:
    using Options = CurlTransportOptions;

    /// What a KeloError::transport says of an answer past `maxAnswerBytes`.
    static constexpr std::string_view answerTooLargeText = "the server's answer is too large";

    /// Ordinary calls: the limits the application passes (60 s and 600 s).
    static Options ordinary(double requestTimeout, double resourceTimeout) {
        return Options{.requestTimeout = requestTimeout, .resourceTimeout = resourceTimeout};
    }
    /// Long-lived event streams: 60 s without a byte, seven days in all.
    static Options streams() { return Options{.requestTimeout = 60, .resourceTimeout = 604800}; }

    /// How the transfers of this transport have ended so far.
    struct Endings {
        std::int64_t answered = 0;   ///< an answer came in whole
        std::int64_t failed = 0;     ///< the connection failed (refused, dropped, TLS, ...)
        std::int64_t idleLimit = 0;  ///< no byte moved for the request time-out
        std::int64_t totalLimit = 0; ///< the resource time-out passed
        std::int64_t cancelled = 0;  ///< a stop token, a dropped stream or the transport's end
        bool operator==(const Endings&) const = default;
    };

    CurlTransport() : CurlTransport(Options{}) {}
    explicit CurlTransport(Options options);
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;
    HTTPStreamResponse stream(const HTTPRequest& request, std::stop_token stop = {}) override;
    std::shared_ptr<HTTPCookieJar> cookieJar() const override;

    Endings endings() const;
    /// The HTTP version of the last answer that came in: 1 for HTTP/1.x, 2 for HTTP/2, 0 before any.
    int lastHTTPVersion() const;

    class Engine;

private:
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<HTTPCookieJar> jar_;
};

/// The request target `text` with every byte of 0x80 and above percent-encoded (%XX, upper-case
/// hex), byte by byte, so invalid UTF-8 is kept too; ASCII is left as it is. Pure: any thread.
std::string asciiRequestTarget(std::string_view text);

} // namespace KeloAPIKit
