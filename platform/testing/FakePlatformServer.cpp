#include "platform/testing/FakePlatformServer.hpp"

#include "platform/foundation/HTTPResponse.hpp"
#include "platform/testing/TestAuthority.hpp"

#include <algorithm>
#include <cctype>
#include <httplib.h>
#include <stdexcept>

namespace KeloAPIKitTest {
namespace {

using KeloAPIKit::sameHeaderName;

// Enough handler threads that answers held back by a barrier never starve the requests the
// barrier waits for.
constexpr std::size_t serverThreads = 64;

// std::tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// cpp-httplib files the peer's addresses among the request's headers; they were never sent.
bool addedByServer(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Holds references only, so it must not outlive the provider call that creates it.
class SinkStream final : public FakeStream {
public:
    SinkStream(httplib::DataSink& sink, FakePlatformServer& server) : sink_(sink), server_(server) {}
    bool write(std::string_view bytes) override {
        // False tells the script that the server is stopping or the client can no longer be
        // written to.
        if (server_.stopping() || !sink_.is_writable()) return false;
        // Empty text succeeds without reaching the sink, since a zero-length chunk is what ends a
        // chunked body.
        return bytes.empty() || sink_.write(bytes.data(), bytes.size());
    }
    bool pause(std::chrono::milliseconds pause) override { return server_.pause(pause); }

private:
    httplib::DataSink& sink_;
    FakePlatformServer& server_;
};

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameHeaderName(key, name)) return value;
    return std::nullopt;
}

// Sorted and in lower case, with repeats kept: "Host", "Accept" gives "accept", "host".
std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers)
        names.push_back(lower(header.first));
    std::sort(names.begin(), names.end());
    return names;
}

FakeAnswer FakeAnswer::json(int status, std::string body) {
    FakeAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = std::move(body);
    return answer;
}

FakeAnswer FakeAnswer::error(int status, std::string_view code) {
    // The code goes in unescaped, so it has to be free of quotes and backslashes.
    return json(status, "{\"error\":\"" + std::string(code) + "\"}");
}

FakePlatformServer::FakePlatformServer() : FakePlatformServer(std::make_unique<httplib::Server>()) {}

FakePlatformServer::FakePlatformServer(const TestAuthority& authority)
    : FakePlatformServer(std::make_unique<httplib::SSLServer>(authority.certificateFile().c_str(),
                                                              authority.keyFile().c_str())) {}

FakePlatformServer::FakePlatformServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    if (!server_->is_valid()) throw std::runtime_error("the fake platform server cannot read its certificate");
    // httplib takes ownership of the pool returned here.
    server_->new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
    // Answers go out in several writes; without this, Nagle and delayed ACKs hold each for 40 ms.
    server_->set_tcp_nodelay(true);
    const auto handle = [this](const httplib::Request& in, httplib::Response& out, std::string body,
                               std::vector<FormPart> parts) {
        RecordedRequest request;
        request.method = in.method;
        request.target = in.target;
        // "/a?b=1" gives "/a"; without a '?' find returns npos and the whole target is kept.
        request.path = in.target.substr(0, in.target.find('?'));
        for (const auto& header : in.headers)
            if (!addedByServer(header.first)) request.headers.emplace_back(header.first, header.second);
        request.body = std::move(body);
        request.parts = std::move(parts);
        // Taken once the body has been read and before the handler runs, so an answer's delay does
        // not count.
        request.arrived = std::chrono::steady_clock::now();
        FakeAnswer answer = dispatch(request);

        // The request is already in the log here, so a test can wait for it while its answer is
        // held back. A shutdown during the delay drops the answer.
        if (answer.delay.count() > 0 && !pause(answer.delay)) return;
        out.status = answer.status;
        std::string contentType;
        for (const auto& [name, value] : answer.headers) {
            // The content providers below take the type as an argument; adding it to the headers
            // as well could send it twice.
            if (sameHeaderName(name, "Content-Type"))
                contentType = value;
            else
                out.headers.emplace(name, value);
        }
        // A stream takes precedence over dropAfter, and its answer's body is then ignored.
        if (answer.stream) {
            // httplib calls the provider after this function has returned, so the script is moved
            // out of the local answer and captured by value.
            auto write = std::move(answer.stream);
            out.set_chunked_content_provider(contentType, [this, write](std::size_t, httplib::DataSink& sink) {
                SinkStream stream(sink, *this);
                write(stream);
                // The script has run to its end in this single call; done() closes the body, also
                // when the script gave up early.
                sink.done();
                return true;
            });
        } else if (answer.dropAfter) {
            // With a 10-byte body and dropAfter 4, the client is told 10 bytes and receives 4. The
            // minimum keeps the write inside the body when dropAfter is larger.
            const std::size_t keep = std::min(*answer.dropAfter, answer.body.size());
            out.set_content_provider(answer.body.size(), contentType,
                                     [body = answer.body, keep](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         if (keep > 0) sink.write(body.data(), keep);
                                         return false; // the connection closes short of the announced length
                                     });
        } else {
            if (!contentType.empty()) out.headers.emplace("Content-Type", contentType);
            out.body = std::move(answer.body);
        }
    };
    // Bodies are read through a content reader, which gives the raw bytes of every body except a
    // multipart form: cpp-httplib only ever hands that over parsed, part by part.
    const auto withBody = [handle](const httplib::Request& in, httplib::Response& out, const httplib::ContentReader& read) {
        std::string body;
        std::vector<FormPart> parts;
        if (in.is_multipart_form_data()) {
            read(
                [&](const httplib::MultipartFormData& head) {
                    parts.push_back({head.name, head.filename, head.content_type, {}});
                    return true;
                },
                [&](const char* data, std::size_t length) {
                    // httplib announces a part before delivering its bytes, so back() is the part
                    // they belong to; one part may arrive in several pieces.
                    parts.back().content.append(data, length);
                    return true;
                });
        } else {
            read([&](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            });
        }
        handle(in, out, std::move(body), std::move(parts));
    };
    const auto withoutBody = [handle](const httplib::Request& in, httplib::Response& out) { handle(in, out, in.body, {}); };
    // Matching every path leaves the routing to dispatch(), so requests to unknown paths are
    // recorded too.
    const std::string any = ".*";
    server_->Get(any, withoutBody);
    server_->Options(any, withoutBody);
    server_->Post(any, withBody);
    server_->Put(any, withBody);
    server_->Patch(any, withBody);
    server_->Delete(any, withBody);

    // Binding on this thread makes the port known before anyone asks for baseURL(), and lets a
    // failure throw before there is a thread to join.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake platform server cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing before the loop runs, so a server stopped that early would never end.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: the flag and the wake-up release answers held in pause(), whose pool threads
// the listening loop waits for as it ends. Without them join() would last as long as the longest
// pause.
FakePlatformServer::~FakePlatformServer() {
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    thread_.join();
}

std::string FakePlatformServer::baseURL() const {
    const bool secure = dynamic_cast<const httplib::SSLServer*>(server_.get()) != nullptr;
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// A second handler for the same method and path replaces the first.
void FakePlatformServer::on(std::string method, std::string path, Handler handler) {
    std::scoped_lock lock(mutex_);
    handlers_[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakePlatformServer::answer(std::string method, std::string path, FakeAnswer answer) {
    // The captured answer is copied for each request, so one script serves any number of them.
    on(std::move(method), std::move(path), [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

// The handler is copied under the lock but run outside it, so it may block, or call on() and
// requests(), without holding up other requests.
FakeAnswer FakePlatformServer::dispatch(const RecordedRequest& request) {
    Handler handler;
    {
        std::scoped_lock lock(mutex_);
        log_.push_back(request);
        if (auto found = handlers_.find({request.method, request.path}); found != handlers_.end())
            handler = found->second;
    }
    changed_.notify_all();
    if (!handler) return FakeAnswer::error(404, "not_found");
    return handler(request);
}

std::vector<RecordedRequest> FakePlatformServer::requests() const {
    std::scoped_lock lock(mutex_);
    return log_;
}

// `path` is compared without the query, exactly as dispatch() looks it up.
std::vector<RecordedRequest> FakePlatformServer::requests(std::string_view method, std::string_view path) const {
    std::vector<RecordedRequest> matching;
    std::scoped_lock lock(mutex_);
    for (const RecordedRequest& request : log_)
        if (request.method == method && request.path == path) matching.push_back(request);
    return matching;
}

std::size_t FakePlatformServer::count(std::string_view method, std::string_view path) const {
    return requests(method, path).size();
}

// The condition runs with mutex_ held, so it must read the log passed to it; calling requests()
// from it would lock the mutex twice. The result is false on a timeout and also when the server is
// stopping, even if the condition holds.
bool FakePlatformServer::waitFor(const std::function<bool(const std::vector<RecordedRequest>&)>& condition,
                                 std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stopping_ || condition(log_); }) && !stopping_;
}

// Extra requests still satisfy the wait, and those logged before the call count as well.
bool FakePlatformServer::waitForCount(std::string_view method, std::string_view path, std::size_t n,
                                      std::chrono::milliseconds timeout) {
    return waitFor(
        [&](const std::vector<RecordedRequest>& log) {
            return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const RecordedRequest& r) {
                       return r.method == method && r.path == path;
                   })) >= n;
        },
        timeout);
}

// For conditions that depend on state outside the server. Passing through the lock means a waiter
// that has just found its condition false is truly asleep before the notification, so the wake-up
// is not lost.
void FakePlatformServer::notify() {
    { std::scoped_lock lock(mutex_); }
    changed_.notify_all();
}

// True after the full pause, false as soon as the server stops. Wake-ups for new requests only
// recheck the flag and do not shorten or restart the wait.
bool FakePlatformServer::pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, pause, [&] { return stopping_; });
}

bool FakePlatformServer::stopping() const {
    std::scoped_lock lock(mutex_);
    return stopping_;
}

} // namespace KeloAPIKitTest
