#include "platform/foundation/CurlTransport.hpp"

#include "platform/foundation/HTTPResponse.hpp"
#include "platform/foundation/KeloEnvironment.hpp"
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

// The scheme is ASCII and compared ignoring case, as header names are.
bool isSecure(std::string_view url) {
    constexpr std::string_view https = "https:";
    return url.size() >= https.size() && sameHeaderName(url.substr(0, https.size()), https);
}

KeloError answerTooLarge() {
    return KeloError::transport(std::string(CurlTransport::answerTooLargeText));
}

KeloError refusedRedirect(bool fromSecure) {
    return KeloError::transport(fromSecure ? "the server redirected from https to an address that is not https"
                                           : "the server redirected to an address that is not http or https");
}

// Where a redirect's Location leads from `from`, resolved by curl's own parser so the check
// sees the address curl would go to: plain http to a host other than this machine's loopback is
// refused before anything connects there, as the base address is. nullopt: it may be followed.
std::optional<KeloError> plainHopRefusal(const char* from, std::string_view location) {
    const auto refused = [](std::string_view host) {
        return KeloError::transport("the server redirected to plain http at " + std::string(host) + ", and " +
                                    std::string(KeloEnvironment::plainHTTPRefusal));
    };
    CURLU* url = curl_url();
    const std::string target(location);
    char* scheme = nullptr;
    char* host = nullptr;
    const bool read = url && from && curl_url_set(url, CURLUPART_URL, from, 0) == CURLUE_OK &&
                      curl_url_set(url, CURLUPART_URL, target.c_str(),
                                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                      curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    std::optional<KeloError> refusal;
    if (!read) {
        // An address curl cannot read it will not follow either; refusing here says so plainly.
        refusal = refusedRedirect(false);
    } else if (sameHeaderName(scheme, "http")) {
        const auto hop = URL::parse(std::string("http://") + host + "/");
        if (!hop || !hop->hasLoopbackHost()) refusal = refused(host);
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(url);
    return refusal;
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
    case CURLE_TOO_MANY_REDIRECTS:
        return Code::badServerResponse;
    default:
        return Code::unknown;
    }
}

} // namespace

/// One request on its way. The caller's thread fills the request part and then only waits (or
/// drives the multi handle itself); whoever drives owns everything else until it sets
/// `finished` (or `headDone`) under the mutex.
struct Transfer {
    std::string method, url;
    // A stream's own copy of its body: its transfer outlives the call that started it. A plain
    // send points at the caller's bytes, which outlive the call's wait.
    std::string ownBody;
    std::string_view body = "";
    bool hasBody = false;
    curl_slist* headerList = nullptr;
    Seconds idleLimit{60}, totalLimit{604800};
    std::size_t maxAnswerBytes = 0;
    bool streaming = false;

    // The driver's.
    CURL* easy = nullptr;
    Clock::time_point started, lastActivity;
    curl_off_t bytesMoved = 0;
    Ending ending = Ending::none;
    char errorText[CURL_ERROR_SIZE] = {};
    LineSplitter splitter;
    std::vector<std::string> completedLines;
    // Why the driver's own callbacks stopped the transfer: a line or an answer past its limit,
    // or a redirect the transport does not follow.
    std::optional<KeloError> readFailure;
    std::size_t headBytes = 0;      // of the answer being read (a redirect starts a new one)
    bool follows = false;           // curl follows this transfer's redirects
    bool redirects = false;         // the head being read names a Location to go on to
    std::string location;           // its first Location, the one curl follows
    bool reachedSecure = false;     // a request of this transfer went to an https address
    std::optional<Support::Channel<std::string>::Sender> lines;
    std::atomic<bool> cancelRequested{false};

    // Handed to the caller under the mutex.
    std::mutex mutex;
    std::condition_variable changed;
    bool headDone = false, finished = false;
    bool mayDrive = false; // the driving role was handed to this transfer's waiting caller
    int status = 0;
    HTTPHeaders headers;
    std::string responseBody;
    // A value, thrown as a copy by the caller: an exception object shared between threads would
    // be freed by whichever drops it last.
    std::optional<KeloError> failure;

    ~Transfer() { curl_slist_free_all(headerList); }

    /// What its caller waits for: the whole answer, or a stream's head.
    bool answered() const { return finished || (streaming && headDone); }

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

// One thread at a time drives the multi handle and alone touches curl's handles. A caller that
// waits for its answer while nobody drives takes the role itself, so a call goes out and comes
// back on the caller's own thread: two thread switches per call cost more than the whole
// exchange on a fast connection. When its answer is in, the driver hands the role to another
// waiting caller, or, when only transfers nobody waits for are left (streams after their head),
// to the transport's worker thread. Everyone else queues commands and wakes the driver.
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
        worker_ = std::thread([this] { work(); });
    }

    ~Engine() {
        shutdown();
        for (CURL* easy : idleHandles_)
            curl_easy_cleanup(easy);
        curl_easy_cleanup(cookieHandle_);
        curl_multi_cleanup(multi_);
        curl_share_cleanup(share_);
    }

    const Options& options() const { return options_; }

    /// Ends every transfer still running as cancelled and stops the worker. Idempotent; not
    /// concurrent with itself.
    void shutdown() {
        bool wake = false;
        {
            std::scoped_lock lock(mutex_);
            stopping_ = true;
            wake = polling_;
        }
        if (wake) curl_multi_wakeup(multi_);
        roleChanged_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    /// Runs `transfer` until its caller has what it waits for (the whole answer, or a stream's
    /// head), driving the multi handle meanwhile when nobody else does. False when the
    /// transport is shutting down (nothing was started).
    bool perform(const std::shared_ptr<Transfer>& transfer, std::stop_token stop) {
        bool drives = false, wake = false;
        {
            std::scoped_lock lock(mutex_);
            if (stopping_) return false;
            commands_.push_back(Command{Command::start, transfer, nullptr});
            if (driving_) {
                waiters_.push_back(transfer.get());
                wake = polling_;
            } else {
                driving_ = drives = true;
            }
        }
        if (wake) curl_multi_wakeup(multi_);
        std::stop_callback onStop(stop, [&] { cancel(transfer); });
        for (;;) {
            if (drives) {
                drive(transfer.get());
                return true;
            }
            std::unique_lock lock(transfer->mutex);
            transfer->changed.wait(lock, [&] { return transfer->answered() || transfer->mayDrive; });
            if (transfer->answered()) return true;
            transfer->mayDrive = false;
            drives = true;
        }
    }

    void cancel(const std::shared_ptr<Transfer>& transfer) {
        transfer->cancelRequested = true;
        bool wake = false;
        {
            std::scoped_lock lock(mutex_);
            // Without a driver nothing is running; a transfer not yet started sees the flag.
            if (stopping_ || !driving_) return;
            commands_.push_back(Command{Command::cancel, transfer, nullptr});
            wake = polling_;
        }
        if (wake) curl_multi_wakeup(multi_);
    }

    /// Runs `work` with the cookie handle while holding the driving role, or on the driver, and
    /// waits for it.
    void withCookies(const std::function<void(CURL*)>& work) {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            // Once stopped nobody drives again; the lock keeps later cookie calls apart.
            roleChanged_.wait(lock, [&] { return stopped_; });
            work(cookieHandle_);
            return;
        }
        if (!driving_) {
            driving_ = true;
            lock.unlock();
            work(cookieHandle_);
            leave();
            return;
        }
        std::mutex doneMutex;
        std::condition_variable doneChanged;
        bool done = false;
        commands_.push_back(Command{Command::run, nullptr, [&] {
                                        work(cookieHandle_);
                                        std::scoped_lock doneLock(doneMutex);
                                        done = true;
                                        doneChanged.notify_all();
                                    }});
        const bool wake = polling_;
        lock.unlock();
        if (wake) curl_multi_wakeup(multi_);
        std::unique_lock doneLock(doneMutex);
        doneChanged.wait(doneLock, [&] { return done; });
    }

    Endings endings() const {
        std::scoped_lock lock(statsMutex_);
        return endings_;
    }
    int lastHTTPVersion() const { return lastHTTPVersion_; }

private:
    struct Command {
        enum Kind { start, cancel, run } kind;
        std::shared_ptr<Transfer> transfer;
        std::function<void()> work;
    };

    // The worker drives only when handed the role; at the end it takes the role for good.
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            roleChanged_.wait(lock, [&] { return workerTurn_ || (stopping_ && !driving_); });
            if (!workerTurn_) break;
            workerTurn_ = false;
            lock.unlock();
            drive(nullptr);
            lock.lock();
        }
        driving_ = stopped_ = true;
        roleChanged_.notify_all();
    }

    // Called holding the role. Drives until `mine` is answered (nullptr: until nothing runs),
    // then passes the role on.
    void drive(Transfer* mine) {
        for (;;) {
            if (!runCommands()) {
                while (!active_.empty())
                    complete(active_.begin()->first, CURLE_ABORTED_BY_CALLBACK, Ending::cancelled);
                break;
            }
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
            if (mine ? mine->answered() : active_.empty()) break;
            const int timeout = pollTimeout();
            {
                std::scoped_lock lock(mutex_);
                if (!commands_.empty() || stopping_) continue;
                polling_ = true;
            }
            curl_multi_poll(multi_, nullptr, 0, timeout, nullptr);
            std::scoped_lock lock(mutex_);
            polling_ = false;
        }
        leave();
    }

    // Runs the queued commands; false when the transport is stopping (the commands queued
    // before it still ran, so no caller is left waiting for a transfer that never started).
    bool runCommands() {
        bool stopping = false;
        {
            std::scoped_lock lock(mutex_);
            batch_.swap(commands_);
            stopping = stopping_;
        }
        for (Command& command : batch_) {
            switch (command.kind) {
            case Command::start: start(command.transfer); break;
            case Command::cancel:
                if (active_.contains(command.transfer.get()))
                    complete(command.transfer.get(), CURLE_ABORTED_BY_CALLBACK, Ending::cancelled);
                break;
            case Command::run: command.work(); break;
            }
        }
        batch_.clear();
        return !stopping;
    }

    // Gives up the role: to a caller still waiting, to the worker when only unwatched transfers
    // or commands are left, to nobody when all is quiet.
    void leave() {
        Transfer* successor = nullptr;
        bool workerNeeded = false;
        {
            std::scoped_lock lock(mutex_);
            if (stopping_ || (commands_.empty() && active_.empty())) {
                driving_ = false;
                workerNeeded = stopping_; // the worker waits for the last driver to leave
            } else {
                while (!successor && !waiters_.empty()) {
                    Transfer* waiter = waiters_.front();
                    waiters_.pop_front();
                    std::scoped_lock waiterLock(waiter->mutex);
                    if (waiter->answered()) continue; // a stream reading on, its caller gone
                    waiter->mayDrive = true;
                    // Under its lock: once it runs, the waiter may finish and free its transfer.
                    waiter->changed.notify_all();
                    successor = waiter;
                }
                if (!successor) workerTurn_ = workerNeeded = true;
            }
            if (workerNeeded) roleChanged_.notify_all();
        }
    }

    // Our own idle limit: curl's low-speed options average over a window and would trip on
    // a stream's sparse heartbeats, so the driver checks when bytes last moved.
    void enforceLimits() {
        const auto now = Clock::now();
        expired_.clear();
        for (const auto& [transfer, owner] : active_)
            if (transfer->cancelRequested || transfer->expired(now) != Ending::none) expired_.push_back(transfer);
        for (Transfer* transfer : expired_) {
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
        // A handle of an earlier transfer, reset: cheaper than a new one, and the connections
        // live in the multi handle either way.
        CURL* easy = nullptr;
        if (idleHandles_.empty()) {
            easy = curl_easy_init();
        } else {
            easy = idleHandles_.back();
            idleHandles_.pop_back();
        }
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
        if (isSecure(transfer->url)) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        if (options_.caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, options_.caFile->c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);
        // Nothing but HTTP: curl would otherwise read file:, ftp: or dict: addresses too.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // A HEAD answer announces a length it never sends: only bodies that come are judged.
        if (!transfer->streaming && transfer->method != "HEAD")
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer->maxAnswerBytes));

        if (transfer->method == "GET" && !transfer->hasBody) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            // A download may answer with the address of its bytes in storage, and a stream's
            // server may move too. curl leaves the Authorization header behind when a redirect
            // changes host, port or scheme (and unrestricted auth stays off). From an https
            // address only https is followed: curl's redirect protocols say so when the transfer
            // starts at one, onPrerequest when it reaches one on the way.
            transfer->follows = true;
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
            curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, isSecure(transfer->url) ? "https" : "http,https");
            curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Engine::onPrerequest);
            curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer.get());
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
        if (transfer->cancelRequested)
            complete(transfer.get(), CURLE_ABORTED_BY_CALLBACK, Ending::cancelled);
        else if (curl_multi_add_handle(multi_, easy) != CURLM_OK)
            complete(transfer.get(), CURLE_FAILED_INIT, Ending::failed);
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
        recycle(transfer->easy);
        transfer->easy = nullptr;

        std::optional<KeloError> failure = std::move(transfer->readFailure);
        // curl refuses an answer whose announced length is past the limit before any of it, and
        // a redirect to a scheme the transfer may not use (the first address was checked).
        if (!failure && result == CURLE_FILESIZE_EXCEEDED) failure = answerTooLarge();
        if (!failure && result == CURLE_UNSUPPORTED_PROTOCOL) failure = refusedRedirect(transfer->reachedSecure);
        if (failure) ending = Ending::failed;
        count(ending);
        if (!failure && ending != Ending::answered)
            failure = KeloError::from(URLLoadingError(loadingCode(ending, result), transfer->errorText));
        else if (!failure)
            lastHTTPVersion_ = version == CURL_HTTP_VERSION_2_0 ? 2 : version == 0 ? 0 : 1;

        if (transfer->lines) {
            if (!failure) {
                try {
                    if (auto last = transfer->splitter.finish()) transfer->lines->push(std::move(*last));
                } catch (const KeloError& error) {
                    failure = error;
                }
            }
            if (failure)
                transfer->lines->finish(std::make_exception_ptr(*failure));
            else
                transfer->lines->finish();
        }
        {
            std::scoped_lock lock(mutex_);
            if (const auto waiter = std::ranges::find(waiters_, transfer); waiter != waiters_.end())
                waiters_.erase(waiter);
        }
        std::scoped_lock lock(transfer->mutex);
        if (!transfer->headDone) transfer->status = static_cast<int>(status);
        transfer->failure = std::move(failure);
        transfer->finished = true;
        transfer->changed.notify_all();
    }

    void recycle(CURL* easy) {
        if (idleHandles_.size() >= maxIdleHandles) {
            curl_easy_cleanup(easy);
            return;
        }
        // curl_easy_reset forgets the handle's list of cookie files without freeing it; emptied
        // first, it is freed. The transport's cookies live in the share and stay.
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
        curl_easy_reset(easy);
        idleHandles_.push_back(easy);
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
            // An interim (1xx) head, or that of a redirect followed, is forgotten.
            transfer->headers.clear();
            transfer->headBytes = 0;
            transfer->redirects = false;
            transfer->location.clear();
        }
        transfer->headBytes += line.size();
        if (transfer->headBytes > transfer->maxAnswerBytes) {
            transfer->readFailure = answerTooLarge();
            return 0;
        }
        if (line.starts_with("HTTP/")) {
            return line.size();
        } else if (trimmed(line).empty()) {
            long status = 0;
            curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
            // A redirect curl follows is no head of the stream: the answer at its end is.
            const bool followed = transfer->follows && transfer->redirects && status >= 300 && status < 400;
            if (followed) {
                const char* from = nullptr;
                curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &from);
                if (auto refusal = plainHopRefusal(from, transfer->location)) {
                    transfer->readFailure = std::move(refusal);
                    return 0;
                }
            }
            if (status >= 200 && transfer->streaming && !followed) markHeadDone(transfer, static_cast<int>(status));
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            const std::string_view name = trimmed(line.substr(0, colon));
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (sameHeaderName(name, "Location") && !value.empty() && !transfer->redirects) {
                transfer->redirects = true;
                transfer->location = value;
            }
            const auto same = transfer->headers.find(name);
            if (same == transfer->headers.end())
                transfer->headers.emplace(name, value);
            else
                same->second.append(", ").append(value);
        }
        return size * count;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const std::string_view bytes(data, size * count);
        transfer->lastActivity = Clock::now();
        if (!transfer->streaming) {
            // Checked as the bytes come, so an answer that never said its length (or lied about
            // it) ends as soon as it passes the limit.
            if (bytes.size() > transfer->maxAnswerBytes - transfer->responseBody.size()) {
                transfer->readFailure = answerTooLarge();
                return 0;
            }
            transfer->responseBody.append(bytes);
            return bytes.size();
        }
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        markHeadDone(transfer, static_cast<int>(status));
        std::vector<std::string>& lines = transfer->completedLines;
        bool overlong = false;
        try {
            transfer->splitter.feed(bytes, lines);
        } catch (const KeloError& error) {
            // A line past the limit would hold memory without end: the stream ends with it.
            transfer->readFailure = error;
            overlong = true;
        }
        bool readerGone = false;
        for (std::string& line : lines)
            if (!readerGone && !transfer->lines->push(std::move(line))) readerGone = true;
        lines.clear();
        if (readerGone) {
            transfer->readFailure.reset();
            transfer->ending = Ending::cancelled; // the reader has gone
            return 0;
        }
        return overlong ? 0 : bytes.size();
    }

    // Runs before each request of a transfer goes out, the first and every redirect's.
    static int onPrerequest(void* context, char*, char*, int, int) {
        auto* transfer = static_cast<Transfer*>(context);
        const char* url = nullptr;
        curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &url);
        if (url && isSecure(url)) {
            transfer->reachedSecure = true;
        } else if (transfer->reachedSecure) {
            transfer->readFailure = refusedRedirect(true);
            return CURL_PREREQFUNC_ABORT;
        }
        return CURL_PREREQFUNC_OK;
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

    // Enough for the requests one client keeps in flight; more are made and freed as needed.
    static constexpr std::size_t maxIdleHandles = 32;
    // Redirects one answer may take; a loop ends as a failure.
    static constexpr long maxRedirects = 10;

    Options options_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    CURL* cookieHandle_ = nullptr;
    std::thread worker_;

    std::mutex mutex_;
    std::condition_variable roleChanged_;
    std::vector<Command> commands_;
    std::deque<Transfer*> waiters_;  // transfers whose callers wait, in the order they came
    bool driving_ = false;           // someone holds the role (or it is on its way to a waiter)
    bool polling_ = false;           // the driver sleeps in curl_multi_poll: wake it for news
    bool workerTurn_ = false;
    bool stopping_ = false, stopped_ = false;

    // The driver's.
    std::unordered_map<Transfer*, std::shared_ptr<Transfer>> active_;
    std::vector<Command> batch_;
    std::vector<Transfer*> expired_;
    std::vector<CURL*> idleHandles_;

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
    const std::string& scheme = request.url.scheme();
    if (!sameHeaderName(scheme, "http") && !sameHeaderName(scheme, "https"))
        throw KeloError::transport("the address '" + request.url.text() + "' is not http or https");
    for (const auto& [name, value] : request.headers)
        if (holdsLineBreak(name) || holdsLineBreak(value) || name.find(':') != std::string::npos)
            throw KeloError::transport("the header '" + name + "' cannot be sent");
    auto transfer = std::make_shared<Transfer>();
    transfer->method = request.method;
    transfer->url = asciiRequestTarget(request.url.text());
    transfer->hasBody = request.body.has_value();
    if (request.body && streaming) {
        transfer->ownBody = *request.body;
        transfer->body = transfer->ownBody;
    } else if (request.body) {
        transfer->body = *request.body;
    }
    transfer->streaming = streaming;
    transfer->maxAnswerBytes = options.maxAnswerBytes;
    transfer->idleLimit = Seconds(request.timeout.value_or(options.requestTimeout));
    transfer->totalLimit = Seconds(options.resourceTimeout);

    const auto given = [&](std::string_view name) { return request.headers.contains(name); };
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
    // The transfer reads the request's body in place: this call waits until it has ended.
    auto transfer = makeTransfer(request, engine_->options(), false);
    if (!engine_->perform(transfer, stop)) throw KeloError::transport(std::string(KeloError::cancelledText));
    std::scoped_lock lock(transfer->mutex);
    if (transfer->failure) throw *transfer->failure;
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
    if (!engine_->perform(transfer, stop)) throw KeloError::transport(std::string(KeloError::cancelledText));
    std::scoped_lock lock(transfer->mutex);
    if (!transfer->headDone && transfer->failure) throw *transfer->failure;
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
