#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace KeloAPIKitTest {

class TestAuthority;

/// One part of a multipart form as the fake server parsed it.
struct FormPart {
    std::string name, filename, contentType, content;
    bool operator==(const FormPart&) const = default;
};

/// One request as the fake server received it: the request target exactly as written on the
/// request line, every header as sent and the body bytes.
struct RecordedRequest {
    std::string method;
    std::string target; ///< path and query as sent, e.g. "/api/docs?q=a%20b"
    std::string path;   ///< the target up to "?", still percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;
    /// The body bytes; empty for a multipart form, which arrives parsed into `parts` instead.
    std::string body;
    std::vector<FormPart> parts;
    std::chrono::steady_clock::time_point arrived;

    /// The value of the first header named `name` (ignoring case); nullopt when none is.
    std::optional<std::string> header(std::string_view name) const;
    /// Every header name in lower case, sorted, so a test can say which headers came and no others.
    std::vector<std::string> headerNames() const;
};

/// The body of a streamed (chunked) answer, written by the test while the client reads.
class FakeStream {
public:
    virtual ~FakeStream() = default;
    /// Sends one chunk at once; false when the client has gone or the server is stopping.
    virtual bool write(std::string_view bytes) = 0;
    /// Waits `pause`; false when the server is stopping (the stream should end then).
    virtual bool pause(std::chrono::milliseconds pause) = 0;
};

/// What the fake server answers to one request.
struct FakeAnswer {
    int status = 200;
    /// Sent as given; a name may repeat (several Set-Cookie headers).
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
    /// Waited before anything is written: an answer that stalls.
    std::chrono::milliseconds delay{0};
    /// Announces the whole body's length, writes this many bytes of it and drops the connection.
    std::optional<std::size_t> dropAfter = std::nullopt;
    /// When set, the body is sent chunked by this function, chunk by chunk as it writes.
    std::function<void(FakeStream&)> stream = nullptr;

    /// `status` with "Content-Type: application/json" and `body`.
    static FakeAnswer json(int status, std::string body);
    /// A refused answer with the platform's error envelope {"error": code}.
    static FakeAnswer error(int status, std::string_view code);
};

/// A scripted platform on cpp-httplib (HTTP/1.1), listening on 127.0.0.1 on a port of its own,
/// for tests of everything that speaks HTTP (or HTTPS, with a certificate of a test authority). It records every request before it answers, answers
/// from the handlers the test installed (404 with {"error":"not_found"} where none matches) and
/// lets handlers wait for conditions on what has arrived, so a test can hold answers back until
/// N requests are in (a barrier) without timing. Stopping (the destructor) releases every waiting
/// handler and stream. Any thread.
class FakePlatformServer {
public:
    using Handler = std::function<FakeAnswer(const RecordedRequest&)>;

    FakePlatformServer();
    /// HTTPS with the certificate `authority` issued for 127.0.0.1.
    explicit FakePlatformServer(const TestAuthority& authority);
    ~FakePlatformServer();
    FakePlatformServer(const FakePlatformServer&) = delete;
    FakePlatformServer& operator=(const FakePlatformServer&) = delete;

    int port() const { return port_; }
    /// "http://127.0.0.1:PORT" ("https://" with TLS), without a trailing "/".
    std::string baseURL() const;

    /// Answers requests of `method` whose path (before "?", still encoded) is `path`; a later
    /// handler for the same route replaces the earlier one.
    void on(std::string method, std::string path, Handler handler);
    /// The same answer every time.
    void answer(std::string method, std::string path, FakeAnswer answer);

    /// Every request received so far, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
    std::size_t count(std::string_view method, std::string_view path) const;

    /// Waits until `condition` (called under the server's lock with the requests so far) holds,
    /// re-checking on every arrival and on notify(); false when `timeout` passed or the server stops.
    bool waitFor(const std::function<bool(const std::vector<RecordedRequest>&)>& condition,
                 std::chrono::milliseconds timeout);
    /// Waits until `n` requests of `method` on `path` have arrived.
    bool waitForCount(std::string_view method, std::string_view path, std::size_t n, std::chrono::milliseconds timeout);
    /// Wakes the waiters so they re-check conditions that depend on the test's own state.
    void notify();

    /// Waits `pause`, or less when the server stops; false when it stopped.
    bool pause(std::chrono::milliseconds pause);
    bool stopping() const;

private:
    explicit FakePlatformServer(std::unique_ptr<httplib::Server> server);
    FakeAnswer dispatch(const RecordedRequest& request);

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<RecordedRequest> log_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
};

} // namespace KeloAPIKitTest
