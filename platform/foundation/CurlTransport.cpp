#include "platform/foundation/CurlTransport.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/LineSplitter.hpp"
#include "platform/foundation/URLLoadingError.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace KeloAPIKit {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

enum class Ending { none, answered, failed, idleLimit, totalLimit, cancelled };

void initialiseCurlOnce() {
    // curl_global_init is not safe against a concurrent first call; the first transport of the
    // process makes it, before its own worker thread exists.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Time-outs and TLS failures read "You're offline." like every failure to reach the server:
// the user's remedy is the same (check the connection), and a refused certificate on the
// platform's own origin means an intercepting network, not a fault of the request.
URLLoadingError::Code loadingCode(Ending ending, CURLcode code) {
    using Code = URLLoadingError::Code;
    if (ending == Ending::idleLimit || ending == Ending::totalLimit) return Code::timedOut;
    if (ending == Ending::cancelled) return Code::cancelled;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return Code::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return Code::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return Code::secureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return Code::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Code::badServerResponse;
    default:
        return Code::unknown;
    }
}

} // namespace

/// One request on its way. The caller's thread fills the request part and then only waits;
/// the worker owns everything else until it sets `finished` (or `headDone`) under the mutex.
struct Transfer {
    std::string method, url, body;
    bool hasBody = false;
    curl_slist* headerList = nullptr;
    Seconds idleLimit{60}, totalLimit{604800};
    bool streaming = false;

    // The worker's.
    CURL* easy = nullptr;
    Clock::time_point started, lastActivity;
    curl_off_t bytesMoved = 0;
    Ending ending = Ending::none;
    char errorText[CURL_ERROR_SIZE] = {};
    LineSplitter splitter;
    std::optional<Support::Channel<std::string>::Sender> lines;
    std::atomic<bool> cancelRequested{false};

    // Handed to the caller under the mutex.
    std::mutex mutex;
    std::condition_variable changed;
    bool headDone = false, finished = false;
    int status = 0;
    HTTPHeaders headers;
    std::string responseBody;
    std::exception_ptr failure;

    ~Transfer() { curl_slist_free_all(headerList); }

    Ending expired(Clock::time_point now) const {
        if (now - started >= totalLimit) return Ending::totalLimit;
        if (now - lastActivity >= idleLimit) return Ending::idleLimit;
        return Ending::none;
    }
    Clock::time_point deadline() const {
        return std::min(started + std::chrono::duration_cast<Clock::duration>(totalLimit),
                        lastActivity + std::chrono::duration_cast<Clock::duration>(idleLimit));
    }
};

class CurlTransport::Engine {
public:
    explicit Engine(const Options& options) : options_(options) {
        initialiseCurlOnce();
        multi_ = curl_multi_init();
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, options.maxConnectionsPerHost);
        cookieHandle_ = curl_easy_init();
        curl_easy_setopt(cookieHandle_, CURLOPT_SHARE, share_);
        curl_easy_setopt(cookieHandle_, CURLOPT_COOKIEFILE, "");
        worker_ = std::thread([this] { run(); });
    }

    ~Engine() {
        shutdown();
        curl_easy_cleanup(cookieHandle_);
        curl_multi_cleanup(multi_);
        curl_share_cleanup(share_);
    }

    const Options& options() const { return options_; }

    /// Stops the worker; transfers still running end as cancelled. Idempotent.
    void shutdown() {
        {
            std::scoped_lock lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        worker_.join();
    }

    /// Hands a transfer to the worker; false when the transport is shutting down.
    bool add(std::shared_ptr<Transfer> transfer) {
        {
            std::scoped_lock lock(mutex_);
            if (stopping_) return false;
            commands_.push_back([this, transfer = std::move(transfer)] { start(transfer); });
        }
        curl_multi_wakeup(multi_);
        return true;
    }

    void cancel(const std::shared_ptr<Transfer>& transfer) {
        transfer->cancelRequested = true;
        {
            std::scoped_lock lock(mutex_);
            if (stopping_) return;
            commands_.push_back([this, transfer] {
                if (active_.contains(transfer.get())) complete(transfer.get(), CURLE_ABORTED_BY_CALLBACK, Ending::cancelled);
            });
        }
        curl_multi_wakeup(multi_);
    }

    /// Runs `work` with the cookie handle on the worker (inline once the worker has stopped) and
    /// waits for it.
    void withCookies(const std::function<void(CURL*)>& work) {
        std::mutex doneMutex;
        std::condition_variable doneChanged;
        bool done = false;
        {
            std::scoped_lock lock(mutex_);
            if (!stopping_) {
                commands_.push_back([&] {
                    work(cookieHandle_);
                    std::scoped_lock doneLock(doneMutex);
                    done = true;
                    doneChanged.notify_all();
                });
            } else {
                work(cookieHandle_);
                return;
            }
        }
        curl_multi_wakeup(multi_);
        std::unique_lock doneLock(doneMutex);
        doneChanged.wait(doneLock, [&] { return done; });
    }

    Endings endings() const {
        std::scoped_lock lock(statsMutex_);
        return endings_;
    }
    int lastHTTPVersion() const { return lastHTTPVersion_; }

private:
    void run() {
        for (;;) {
            std::deque<std::function<void()>> commands;
            bool stopping;
            {
                std::scoped_lock lock(mutex_);
                commands.swap(commands_);
                stopping = stopping_;
            }
            for (auto& command : commands)
                command();
            if (stopping) break;

            int running = 0;
            curl_multi_perform(multi_, &running);
            while (CURLMsg* message = curl_multi_info_read(multi_, &running)) {
                if (message->msg != CURLMSG_DONE) continue;
                Transfer* transfer = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
                const CURLcode result = message->data.result;
                complete(transfer, result, transfer->ending);
            }
            enforceLimits();
            curl_multi_poll(multi_, nullptr, 0, pollTimeout(), nullptr);
        }
        while (!active_.empty())
            complete(active_.begin()->first, CURLE_ABORTED_BY_CALLBACK, Ending::cancelled);
    }

    // Our own idle limit: curl's low-speed options average over a window and would trip on
    // a stream's sparse heartbeats, so the worker checks when bytes last moved.
    void enforceLimits() {
        const auto now = Clock::now();
        std::vector<Transfer*> expired;
        for (const auto& [transfer, owner] : active_)
            if (transfer->cancelRequested || transfer->expired(now) != Ending::none) expired.push_back(transfer);
        for (Transfer* transfer : expired) {
            const Ending ending = transfer->cancelRequested ? Ending::cancelled : transfer->expired(now);
            complete(transfer, CURLE_ABORTED_BY_CALLBACK, ending);
        }
    }

    int pollTimeout() const {
        long curlTimeout = -1;
        curl_multi_timeout(multi_, &curlTimeout);
        long timeout = curlTimeout < 0 ? 1000 : std::min(curlTimeout, 1000L);
        const auto now = Clock::now();
        for (const auto& [transfer, owner] : active_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer->deadline() - now).count();
            timeout = std::min<long>(timeout, std::max<long>(left, 0));
        }
        return static_cast<int>(timeout);
    }

    void start(const std::shared_ptr<Transfer>& transfer) {
        CURL* easy = curl_easy_init();
        transfer->easy = easy;
        transfer->started = transfer->lastActivity = Clock::now();
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
        curl_easy_setopt(easy, CURLOPT_SHARE, share_);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // An answer that is not HTTP is taken in as status 0 and judged by the caller.
        curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 1L);
        if (transfer->url.starts_with("https:")) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        if (options_.caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, options_.caFile->c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);

        if (transfer->method == "GET" && !transfer->hasBody) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (transfer->method == "HEAD" && !transfer->hasBody) {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, transfer->method.c_str());
            // A POST, PUT or PATCH without a body still says "Content-Length: 0": some servers
            // refuse the request without it.
            const bool sendsLength = transfer->hasBody || transfer->method == "POST" || transfer->method == "PUT" ||
                                     transfer->method == "PATCH";
            if (sendsLength) {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->body.size()));
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data());
            }
        }

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());

        active_.emplace(transfer.get(), transfer);
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) complete(transfer.get(), CURLE_FAILED_INIT, Ending::failed);
    }

    void complete(Transfer* transfer, CURLcode result, Ending ending) {
        const auto found = active_.find(transfer);
        if (found == active_.end()) return;
        const std::shared_ptr<Transfer> owner = found->second;
        active_.erase(found);

        if (ending == Ending::none) ending = result == CURLE_OK ? Ending::answered : Ending::failed;
        long status = 0, version = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(transfer->easy, CURLINFO_HTTP_VERSION, &version);
        curl_multi_remove_handle(multi_, transfer->easy);
        curl_easy_cleanup(transfer->easy);
        transfer->easy = nullptr;
        count(ending);

        std::exception_ptr failure;
        if (ending != Ending::answered)
            failure = std::make_exception_ptr(
                KeloError::from(URLLoadingError(loadingCode(ending, result), transfer->errorText)));
        else
            lastHTTPVersion_ = version == CURL_HTTP_VERSION_2_0 ? 2 : version == 0 ? 0 : 1;

        if (transfer->lines) {
            if (!failure)
                if (auto last = transfer->splitter.finish()) transfer->lines->push(std::move(*last));
            if (failure)
                transfer->lines->finish(failure);
            else
                transfer->lines->finish();
        }
        std::scoped_lock lock(transfer->mutex);
        if (!transfer->headDone) transfer->status = static_cast<int>(status);
        transfer->failure = failure;
        transfer->finished = true;
        transfer->changed.notify_all();
    }

    void count(Ending ending) {
        std::scoped_lock lock(statsMutex_);
        switch (ending) {
        case Ending::answered: ++endings_.answered; break;
        case Ending::idleLimit: ++endings_.idleLimit; break;
        case Ending::totalLimit: ++endings_.totalLimit; break;
        case Ending::cancelled: ++endings_.cancelled; break;
        default: ++endings_.failed; break;
        }
    }

    // The head of a stream is complete when its first body byte or its final blank header line
    // arrives; an answer without a head (not HTTP) has status 0.
    static void markHeadDone(Transfer* transfer, int status) {
        std::scoped_lock lock(transfer->mutex);
        if (transfer->headDone) return;
        transfer->headDone = true;
        transfer->status = status;
        transfer->changed.notify_all();
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const std::string_view line(data, size * count);
        transfer->lastActivity = Clock::now();
        if (line.starts_with("HTTP/")) {
            transfer->headers.clear(); // an interim (1xx) head is forgotten
        } else if (trimmed(line).empty()) {
            long status = 0;
            curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200 && transfer->streaming) markHeadDone(transfer, static_cast<int>(status));
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            const std::string name(trimmed(line.substr(0, colon)));
            const std::string value(trimmed(line.substr(colon + 1)));
            const auto same = std::ranges::find_if(transfer->headers, [&](const auto& h) { return sameHeaderName(h.first, name); });
            if (same == transfer->headers.end())
                transfer->headers.emplace(name, value);
            else
                same->second += ", " + value;
        }
        return size * count;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const std::string_view bytes(data, size * count);
        transfer->lastActivity = Clock::now();
        if (!transfer->streaming) {
            transfer->responseBody.append(bytes);
            return bytes.size();
        }
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        markHeadDone(transfer, static_cast<int>(status));
        for (std::string& line : transfer->splitter.feed(bytes)) {
            if (!transfer->lines->push(std::move(line))) {
                transfer->ending = Ending::cancelled; // the reader has gone
                return 0;
            }
        }
        return bytes.size();
    }

    static int onProgress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
        auto* transfer = static_cast<Transfer*>(context);
        const auto now = Clock::now();
        if (received + sent != transfer->bytesMoved) {
            transfer->bytesMoved = received + sent;
            transfer->lastActivity = now;
        }
        if (transfer->cancelRequested) transfer->ending = Ending::cancelled;
        else transfer->ending = transfer->expired(now);
        return transfer->ending == Ending::none ? 0 : 1;
    }

    Options options_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    CURL* cookieHandle_ = nullptr;
    std::thread worker_;

    std::mutex mutex_;
    std::deque<std::function<void()>> commands_;
    bool stopping_ = false;

    // The worker's.
    std::unordered_map<Transfer*, std::shared_ptr<Transfer>> active_;

    mutable std::mutex statsMutex_;
    Endings endings_;
    std::atomic<int> lastHTTPVersion_{0};
};

namespace {

class CurlCookieJar final : public HTTPCookieJar {
public:
    explicit CurlCookieJar(std::shared_ptr<CurlTransport::Engine> engine) : engine_(std::move(engine)) {}

    std::vector<HTTPCookie> cookies() override;
    void removeAll() override {
        engine_->withCookies([](CURL* handle) { curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL"); });
    }

private:
    std::shared_ptr<CurlTransport::Engine> engine_;
};

// One line of curl's cookie list in the Netscape format: domain, subdomains flag, path, secure
// flag, expiry, name, value, separated by tabs; "#HttpOnly_" before the domain marks HttpOnly.
std::optional<HTTPCookie> parseCookieLine(std::string_view line) {
    HTTPCookie cookie;
    constexpr std::string_view httpOnly = "#HttpOnly_";
    if (line.starts_with(httpOnly)) {
        cookie.httpOnly = true;
        line.remove_prefix(httpOnly.size());
    }
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (fields.size() < 7) return std::nullopt;
    cookie.domain = fields[0];
    cookie.path = fields[2];
    cookie.secure = fields[3] == "TRUE";
    cookie.expires = std::strtoll(std::string(fields[4]).c_str(), nullptr, 10);
    cookie.name = fields[5];
    cookie.value = fields[6];
    return cookie;
}

std::vector<HTTPCookie> CurlCookieJar::cookies() {
    std::vector<HTTPCookie> result;
    engine_->withCookies([&](CURL* handle) {
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
        for (curl_slist* item = list; item; item = item->next)
            if (auto cookie = parseCookieLine(item->data)) result.push_back(std::move(*cookie));
        curl_slist_free_all(list);
    });
    return result;
}

void appendHeader(curl_slist*& list, const std::string& line) {
    list = curl_slist_append(list, line.c_str());
}

std::shared_ptr<Transfer> makeTransfer(const HTTPRequest& request, const CurlTransport::Options& options, bool streaming) {
    for (const auto& [name, value] : request.headers)
        if (holdsLineBreak(name) || holdsLineBreak(value) || name.find(':') != std::string::npos)
            throw KeloError::transport("the header '" + name + "' cannot be sent");
    auto transfer = std::make_shared<Transfer>();
    transfer->method = request.method;
    transfer->url = asciiRequestTarget(request.url.text());
    transfer->hasBody = request.body.has_value();
    transfer->body = request.body.value_or("");
    transfer->streaming = streaming;
    transfer->idleLimit = Seconds(request.timeout.value_or(options.requestTimeout));
    transfer->totalLimit = Seconds(options.resourceTimeout);

    const auto given = [&](std::string_view name) {
        return std::ranges::any_of(request.headers, [&](const auto& h) { return sameHeaderName(h.first, name); });
    };
    for (const auto& [name, value] : request.headers)
        appendHeader(transfer->headerList, value.empty() ? name + ";" : name + ": " + value);
    // Only the headers the request names go out: curl's own Accept and form Content-Type are
    // switched off, and so is "Expect: 100-continue", which would stall every larger body.
    if (!given("Accept")) appendHeader(transfer->headerList, "Accept:");
    if (!given("Content-Type")) appendHeader(transfer->headerList, "Content-Type:");
    appendHeader(transfer->headerList, "Expect:");
    return transfer;
}

} // namespace

CurlTransport::CurlTransport(Options options)
    : engine_(std::make_shared<Engine>(options)), jar_(std::make_shared<CurlCookieJar>(engine_)) {}

CurlTransport::~CurlTransport() {
    engine_->shutdown();
}

HTTPResponse CurlTransport::send(const HTTPRequest& request, std::stop_token stop) {
    if (stop.stop_requested()) throw KeloError::transport(std::string(KeloError::cancelledText));
    auto transfer = makeTransfer(request, engine_->options(), false);
    if (!engine_->add(transfer)) throw KeloError::transport(std::string(KeloError::cancelledText));
    std::stop_callback onStop(stop, [&] { engine_->cancel(transfer); });
    std::unique_lock lock(transfer->mutex);
    transfer->changed.wait(lock, [&] { return transfer->finished; });
    if (transfer->failure) std::rethrow_exception(transfer->failure);
    if (transfer->status == 0) throw KeloError::invalidResponse();
    return HTTPResponse{transfer->status, std::move(transfer->headers), std::move(transfer->responseBody)};
}

HTTPStreamResponse CurlTransport::stream(const HTTPRequest& request, std::stop_token stop) {
    if (stop.stop_requested()) throw KeloError::transport(std::string(KeloError::cancelledText));
    auto transfer = makeTransfer(request, engine_->options(), true);
    auto [sender, receiver] = Support::Channel<std::string>::make();
    sender.onConsumerGone([engine = std::weak_ptr<Engine>(engine_), weakTransfer = std::weak_ptr<Transfer>(transfer)] {
        const auto owner = engine.lock();
        const auto running = weakTransfer.lock();
        if (owner && running) owner->cancel(running);
    });
    transfer->lines.emplace(std::move(sender));
    if (!engine_->add(transfer)) throw KeloError::transport(std::string(KeloError::cancelledText));
    {
        std::stop_callback onStop(stop, [&] { engine_->cancel(transfer); });
        std::unique_lock lock(transfer->mutex);
        transfer->changed.wait(lock, [&] { return transfer->headDone || transfer->finished; });
        if (!transfer->headDone && transfer->failure) std::rethrow_exception(transfer->failure);
    }
    std::scoped_lock lock(transfer->mutex);
    return HTTPStreamResponse{transfer->status, std::move(receiver)};
}

std::shared_ptr<HTTPCookieJar> CurlTransport::cookieJar() const {
    return jar_;
}

CurlTransport::Endings CurlTransport::endings() const {
    return engine_->endings();
}

int CurlTransport::lastHTTPVersion() const {
    return engine_->lastHTTPVersion();
}

std::string asciiRequestTarget(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            result.push_back(c);
        } else {
            result.push_back('%');
            result.push_back(hex[byte >> 4]);
            result.push_back(hex[byte & 0xF]);
        }
    }
    return result;
}

} // namespace KeloAPIKit
