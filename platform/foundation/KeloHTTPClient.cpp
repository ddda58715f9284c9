/*
 * Sends requests, uploads, event streams and web-socket openings with the stored bearer token, and
 * renews the token after a refusal. Apart from web sockets, an authorized call loads the pair,
 * sends, and on a token refusal asks tokenForRepeat() for a newer token before repeating once at
 * most. Refreshes run through one gate, and saving or clearing the pair happens under one mutex.
 * perform() turns answers outside 2xx into errors, sendRaw() hands them back, and
 * openEventStream() reports failure as an empty result.
 */
#include "platform/foundation/KeloHTTPClient.hpp"

#include "platform/foundation/CurlTransport.hpp"
#include "platform/foundation/SSEFrameParser.hpp"
#include "support/ids/UUID.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

namespace KeloAPIKit {
namespace {

// A 401 with one of these codes refuses the request, not the token: never refreshed.
constexpr std::array<std::string_view, 2> nonTokenUnauthorizedCodes{"not_a_member", "invalid_credentials"};

// A match makes validate() throw rejected(401, code) and isTokenRefusal() answer false, so a wrong
// password reaches the caller without costing a refresh. An empty code matches nothing and counts
// as a token refusal.
bool refusesRequestNotToken(std::string_view code) {
    return std::ranges::find(nonTokenUnauthorizedCodes, code) != nonTokenUnauthorizedCodes.end();
}

// The "error" member of a refused answer's envelope; nullopt when absent, null, not a text, or
// when the body is no JSON object.
std::optional<std::string> errorCode(const std::string& body) {
    // A body that does not parse must not hide the HTTP status, so its decoding error is swallowed
    // and the caller goes on with the status alone.
    try {
        const JSONValue envelope = JSONValue::parse(body);
        if (const JSONValue* code = envelope.member("error"); code && code->stringValue()) return *code->stringValue();
    } catch (const KeloError&) {
    }
    return std::nullopt;
}

// The refresh token itself was refused: the stored pair is of no further use.
bool meansExpired(const KeloError& error) {
    // validate() reports a 401 without a listed code as unauthorized, so a refused refresh token
    // usually arrives in this form.
    if (error.kind() == KeloErrorKind::unauthorized) return true;
    if (error.kind() != KeloErrorKind::rejected) return false;
    // The two codes count with any status: a 400 naming "invalid_refresh_token" ends the session,
    // while a 500 naming "internal_error" keeps it.
    return error.status() == 401 || error.text() == "invalid_refresh_token" || error.text() == "unknown_user";
}

// Takes the headers by value, so the caller's set stays without a token unless it is moved in.
HTTPHeaders withBearer(HTTPHeaders headers, const std::string& token) {
    headers["Authorization"] = "Bearer " + token;
    return headers;
}

} // namespace

// transport must not be null, as its cookie jar is read here; without a streamTransport it serves
// the streams too. Members initialise in declaration order, so those reading transport must be
// declared before streamTransport_, which may move it away, and environment_ before origin_.
KeloHTTPClient::KeloHTTPClient(KeloEnvironment environment, std::shared_ptr<HTTPTransport> transport,
                               std::shared_ptr<HTTPTransport> streamTransport, std::shared_ptr<CredentialStore> credentials,
                               std::shared_ptr<Support::NotificationCenter> notifications)
    : environment_(std::move(environment)), credentials_(std::move(credentials)),
      saveLog_(std::make_unique<CredentialSaveLog>()), authCookieJar_(transport->cookieJar()),
      transport_(transport), streamTransport_(streamTransport ? std::move(streamTransport) : std::move(transport)),
      notifications_(std::move(notifications)), origin_(environment_.apiBaseURL.origin()),
      refreshGate_(std::make_unique<RefreshGate>()) {}

// Streams get a transport of their own, and the two timeouts given here go only to the ordinary
// one.
std::shared_ptr<KeloHTTPClient> KeloHTTPClient::make(KeloEnvironment environment, std::shared_ptr<CredentialStore> credentials,
                                                     double requestTimeout, double resourceTimeout,
                                                     std::shared_ptr<Support::NotificationCenter> notifications) {
    return std::make_shared<KeloHTTPClient>(
        std::move(environment), std::make_shared<CurlTransport>(CurlTransport::ordinary(requestTimeout, resourceTimeout)),
        std::make_shared<CurlTransport>(CurlTransport::streams()), std::move(credentials), std::move(notifications));
}

// Reads the store anew on each call. A pair from another origin is treated as absent but not
// deleted, so switching the API base looks like being signed out.
std::optional<KeloTokens> KeloHTTPClient::storedTokens() const {
    auto pair = credentials_->load();
    // A pair stored without its origin predates origins, or comes from another program of the
    // platform: it may go to the platform's own https API and nowhere else.
    if (pair && pair->origin.value_or(KeloEnvironment::builtIn().apiBaseURL.origin()) == origin_) return pair;
    return std::nullopt;
}

std::optional<std::string> KeloHTTPClient::accessToken() const {
    if (auto pair = storedTokens()) return pair->accessToken;
    return std::nullopt;
}

// Tells only that a pair for this origin is stored; the server may still refuse it.
bool KeloHTTPClient::isSignedIn() const {
    return storedTokens().has_value();
}

HTTPHeaders KeloHTTPClient::jsonHeaders(bool withBody) {
    HTTPHeaders headers{{"Accept", "application/json"}};
    if (withBody) headers.emplace("Content-Type", "application/json");
    return headers;
}

HTTPResponse KeloHTTPClient::sendJSON(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                                      const std::optional<JSONValue>& body, bool authorized, bool retryOnUnauthorized,
                                      std::stop_token stop) {
    // No body stays nullopt, which differs from a JSON null: that one is encoded and sent.
    std::optional<std::string> bytes;
    if (body) bytes = body->encoded(); // a failure leaves before anything is sent
    return perform(method, path, query, jsonHeaders(body.has_value()), std::move(bytes), authorized,
                   retryOnUnauthorized, stop);
}

void KeloHTTPClient::sendNoContent(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                                   const std::optional<JSONValue>& body, bool authorized, std::stop_token stop) {
    decode<EmptyResponse>(sendJSON(method, path, query, body, authorized, true, stop).body);
}

// Whatever the transport throws leaves as a KeloError, the type perform() and performRefresh()
// sort by. An answer that arrives is not judged here; its status is left to the caller.
HTTPResponse KeloHTTPClient::sendOnce(const HTTPRequest& request, std::stop_token stop) const {
    try {
        return transport_->send(request, stop);
    } catch (...) {
        throw KeloError::from(std::current_exception());
    }
}

// Finds the token for a second attempt. If A1 was refused and the store now holds A2, A2 is
// returned without a refresh; if it still holds A1, the gate runs one. When no token was sent, any
// stored pair counts as newer. nullopt means there is nothing to repeat with.
std::optional<std::string> KeloHTTPClient::tokenForRepeat(const std::optional<std::string>& sent, std::stop_token stop) {
    // Holds its own copy of the sent token, since the lambda is copied on into the work given to
    // the gate.
    const auto newerPair = [this, sent]() -> std::optional<std::string> {
        if (auto stored = storedTokens(); stored && (!sent || stored->accessToken != *sent))
            return stored->accessToken; // another call stored a new pair meanwhile
        return std::nullopt;
    };
    if (auto newer = newerPair()) return newer;
    // A refresh that ended between the look above and this start has stored its pair already:
    // looking again inside the flight keeps a late refusal from starting a second refresh.
    return refreshGate_->run(
        [this, newerPair] {
            if (auto newer = newerPair()) return newer;
            return performRefresh();
        },
        stop);
}

// Sends once, and after a token refusal once more. The second answer is validated like the first,
// but its 401 goes to the caller, so the two attempts cannot become a loop.
HTTPResponse KeloHTTPClient::perform(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                                     HTTPHeaders headers, std::optional<std::string> body, bool authorized,
                                     bool retryOnUnauthorized, std::stop_token stop) {
    // Remembers the token that really went out, because the store may change while the request
    // runs. It stays empty when no pair is stored.
    std::optional<std::string> sent;
    // The headers are copied, since a repeat needs them without the first token. The URL is
    // checked here too, so a refused address throws before a token is attached.
    HTTPRequest request{std::string(method), environment_.url(path, query), headers, std::move(body), std::nullopt};
    if (authorized)
        if (auto pair = storedTokens()) {
            request.headers = withBearer(headers, pair->accessToken);
            sent = pair->accessToken;
        }
    try {
        HTTPResponse response = sendOnce(request, stop);
        validate(response);
        return response;
    } catch (const KeloError& error) {
        // A 401 that refuses the request arrives as rejected, not unauthorized, and so passes
        // straight through.
        if (error.kind() != KeloErrorKind::unauthorized || !authorized || !retryOnUnauthorized) throw;
    }
    // The repeat stands outside the try block, so its own failure is not caught here. The body is
    // still whole, because sendOnce() takes the request by const reference.
    const auto token = tokenForRepeat(sent, stop);
    if (!token) throw KeloError::unauthorized();
    request.headers = withBearer(std::move(headers), *token);
    HTTPResponse response = sendOnce(request, stop);
    validate(response);
    return response;
}

// A 404 naming "not_found" becomes rejected(404, "not_found"), a 404 without a code becomes
// http(404), and a 401 without a listed code becomes unauthorized. A 3xx status counts as a
// failure as well.
void KeloHTTPClient::validate(const HTTPResponse& response) {
    if (response.status >= 200 && response.status <= 299) return;
    const std::string code = errorCode(response.body).value_or("");
    if (response.status == 401) {
        if (refusesRequestNotToken(code)) throw KeloError::rejected(401, code);
        throw KeloError::unauthorized();
    }
    if (!code.empty()) throw KeloError::rejected(response.status, code);
    throw KeloError::http(response.status);
}

// Answers the question of validate()'s 401 branch without throwing, for sendRaw(), which has to
// return the answer. The two must stay in step.
bool KeloHTTPClient::isTokenRefusal(const HTTPResponse& response) {
    return response.status == 401 && !refusesRequestNotToken(errorCode(response.body).value_or(""));
}

RawDownload KeloHTTPClient::download(std::string_view path, const std::vector<QueryItem>& query, std::stop_token stop) {
    // perform() throws for an answer outside 2xx, so an error body is not handed out as the file's
    // content.
    HTTPResponse response = perform("GET", path, query, {{"Accept", "*/*"}}, std::nullopt, true, true, stop);
    auto filename = contentDispositionFilename(response.header("Content-Disposition"));
    return RawDownload{std::move(response.body), std::move(filename)};
}

HTTPResponse KeloHTTPClient::uploadForm(std::string_view path, const std::vector<QueryItem>& query,
                                        const MultipartFile& file, std::stop_token stop) {
    // A line break in the content type would add header lines to the part: refused outright.
    if (file.contentType.find_first_of("\r\n") != std::string::npos)
        throw KeloError::transport("the file's content type holds a line break");
    // A new UUID for each form makes it practically impossible for the file's bytes to contain the
    // boundary, which would end the part early. Header and body must use this same string.
    const std::string boundary = "keloapikit-" + Support::newUUID();
    const HTTPHeaders headers{{"Accept", "application/json"}, {"Content-Type", "multipart/form-data; boundary=" + boundary}};
    // The form body is the request's body: the file's bytes are held twice, the caller's and this.
    return perform("POST", path, query, headers, MultipartFile::formBody(boundary, file), true, true, stop);
}

HTTPResponse KeloHTTPClient::sendRaw(std::string_view method, std::string_view path, const HTTPHeaders& headers,
                                     const std::optional<std::string>& body, bool authorized, bool retryOnUnauthorized,
                                     std::optional<double> timeout, std::stop_token stop) {
    // An Authorization header from the caller is left out even when authorized is false: a token
    // comes from the store or not at all.
    HTTPHeaders own;
    for (const auto& [name, value] : headers)
        if (!sameHeaderName(name, "Authorization")) own.emplace(name, value);
    std::optional<std::string> sent;
    HTTPRequest request{std::string(method), environment_.url(path), own, body, timeout};
    if (authorized)
        if (auto pair = storedTokens()) {
            request.headers = withBearer(own, pair->accessToken);
            sent = pair->accessToken;
        }
    HTTPResponse first = sendOnce(request, stop);
    if (!authorized || !retryOnUnauthorized || !isTokenRefusal(first)) return first;
    const auto token = tokenForRepeat(sent, stop);
    // Without a newer token the caller gets the first 401 with its body, where perform() would
    // throw unauthorized.
    if (!token) return first;
    request.headers = withBearer(std::move(own), *token);
    return sendOnce(request, stop);
}

// Every failure, a refused URL included, ends as nullopt. frames() depends on that: it calls this
// on its thread outside a try block, where an escaping exception would terminate the program.
std::optional<HTTPStreamResponse> KeloHTTPClient::openEventStream(std::string_view method, std::string_view path,
                                                                  const HTTPHeaders& headers,
                                                                  const std::optional<std::string>& body,
                                                                  std::stop_token stop) {
    try {
        HTTPHeaders own;
        for (const auto& [name, value] : headers)
            if (!sameHeaderName(name, "Authorization")) own.emplace(name, value);
        // Assigned after the copying, so it replaces an Accept value given by the caller.
        own["Accept"] = "text/event-stream";
        const std::optional<std::string> sent = accessToken();
        HTTPRequest request{std::string(method), environment_.url(path), own, body, std::nullopt};
        if (sent) request.headers = withBearer(own, *sent);
        HTTPStreamResponse answer = streamTransport_->stream(request, stop);
        // The status alone decides here, since the body is a stream and no error code has been
        // read from it.
        if (answer.status == 401) {
            { const auto refused = std::move(answer.lines); } // closed before the refresh
            const auto token = tokenForRepeat(sent, stop);
            if (!token) return std::nullopt;
            request.headers = withBearer(std::move(own), *token);
            answer = streamTransport_->stream(request, stop);
        }
        // Judges the first answer or the repeated one alike, so a second 401 ends here without
        // another refresh.
        if (answer.status < 200 || answer.status > 299) return std::nullopt;
        return answer;
    } catch (...) {
        return std::nullopt;
    }
}

Support::Channel<SSEFrame>::Receiver KeloHTTPClient::frames(std::string method, std::string path, HTTPHeaders headers,
                                                            std::optional<std::string> body) {
    auto [sink, frames] = Support::Channel<SSEFrame>::make();
    // The thread is detached and holds a shared pointer to the client, which keeps the client
    // alive until reading ends. shared_from_this() requires that a std::shared_ptr already owns
    // it.
    std::thread([self = shared_from_this(), method = std::move(method), path = std::move(path),
                 headers = std::move(headers), body = std::move(body), sink = std::move(sink)]() mutable {
        // Taken from the sink, so one token covers opening, refreshing and reading.
        const std::stop_token stop = sink.stopToken();
        if (auto answer = self->openEventStream(method, path, headers, body, stop)) {
            SSEFrameParser parser;
            try {
                while (auto line = answer->lines.next(stop)) {
                    // Tested again after the wait, so a line that arrives just as a stop is
                    // requested is not parsed.
                    if (stop.stop_requested()) break;
                    if (auto frame = parser.feed(*line)) sink.push(std::move(*frame));
                }
            } catch (...) {
                // A broken answer, a line past the limit or the consumer leaving: the frames end here.
            }
        }
        // Reached after a failed opening, a normal end and a caught exception alike, so the
        // consumer is not left waiting for more frames.
        sink.finish();
    }).detach();
    // A structured binding is not moved implicitly on return, so the move is written out.
    return std::move(frames);
}

// Uses the stored pair as it is and does not refresh it. Without a pair or a socket URL the result
// is nullptr, and the transport is not asked.
std::shared_ptr<WebSocketConnection> KeloHTTPClient::openWebSocket(std::string_view path, std::optional<double> timeout,
                                                                   WebSocketTransport& transport) const {
    const auto pair = storedTokens();
    if (!pair) return nullptr;
    auto url = environment_.webSocketURL(path);
    if (!url) return nullptr;
    return transport.connect(
        HTTPRequest{"GET", std::move(*url), {{"Authorization", "Bearer " + pair->accessToken}}, std::nullopt, timeout});
}

void KeloHTTPClient::saveTokens(const KeloTokens& tokens) {
    KeloTokens issued = tokens;
    issued.origin = origin_; // whatever the answer said: the pair came from where it was asked for
    // The same mutex covers the compare-and-clear in performRefresh(). Recording under it as well
    // keeps the log in the order of the saves.
    std::scoped_lock lock(saveMutex_);
    saveLog_->record(credentials_->saveReportingResult(issued));
}

// Starts without looking for a newer stored pair, unlike tokenForRepeat(), but passes through the
// same gate.
std::optional<std::string> KeloHTTPClient::refreshAccessToken(std::stop_token stop) {
    return refreshGate_->run([this] { return performRefresh(); }, stop);
}

// Trades the refresh token for a new pair. It uses sendOnce() and not perform(), whose answer to a
// 401 would be to ask for a refresh from inside a refresh.
KeloTokens KeloHTTPClient::refreshTokens(const std::string& refreshToken, std::stop_token stop) {
    const HTTPRequest request{"POST", environment_.url("/api/auth/refresh"), jsonHeaders(true),
                              JSONValue::object({{"refresh_token", refreshToken}}).encoded(), std::nullopt};
    const HTTPResponse response = sendOnce(request, stop);
    validate(response);
    const KeloTokens tokens = decode<KeloTokens>(response.body);
    // Saved only after validating and decoding, so a refused or unreadable answer leaves the
    // stored pair as it was.
    saveTokens(tokens);
    return tokens;
}

std::optional<std::string> KeloHTTPClient::performRefresh() {
    const auto pair = storedTokens();
    if (!pair) return std::nullopt;
    try {
        // The caller's stop token went to the gate and is not passed on to this request.
        return refreshTokens(pair->refreshToken).accessToken;
    } catch (const KeloError& error) {
        if (!meansExpired(error)) return std::nullopt; // offline, a server fault: keep the pair
    } catch (...) {
        return std::nullopt;
    }
    // The refusal concerns the refresh token we sent. A sign-in or another client may have
    // stored a newer pair since: clear only when the stored pair is still the refused one,
    // deciding under the save lock so no save slips in between.
    std::optional<std::string> newer;
    bool expired = false;
    {
        std::scoped_lock lock(saveMutex_);
        // Say R1 was refused. If the store still holds R1, it is cleared; if it holds R2, that
        // pair's access token is returned and the session goes on; if it is empty, the result is
        // nullopt and nothing is posted.
        if (const auto stored = storedTokens(); stored && stored->refreshToken == pair->refreshToken) {
            credentials_->clear();
            expired = true;
        } else if (stored) {
            newer = stored->accessToken;
        }
    }
    // Posted after the lock is released, so an observer that saves tokens in response does not
    // meet a mutex held by this call.
    if (expired) notifications_->post(sessionExpiredNotification);
    return newer;
}

} // namespace KeloAPIKit
