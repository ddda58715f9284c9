#pragma once

#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/CredentialSaveLog.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/foundation/HTTPTransport.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/foundation/KeloTokens.hpp"
#include "platform/foundation/MultipartFile.hpp"
#include "platform/foundation/RawDownload.hpp"
#include "platform/foundation/RefreshGate.hpp"
#include "platform/foundation/SSEFrame.hpp"
#include "platform/foundation/WebSocketTransport.hpp"
#include "support/concurrency/NotificationCenter.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KeloAPIKit {

/// Posted (without payload) when the platform refused the stored refresh token and the pair
/// was cleared: the session signs out on it.
inline constexpr std::string_view sessionExpiredNotification = "KeloSessionExpired";

/// The one client through which every live service talks to the platform: JSON headers, the
/// bearer token of the stored pair (only when that server issued it), the status check with the server's error codes, and one
/// repeat after a refused token (with a token another call stored meanwhile, or one from the
/// single-flight refresh). Held as std::shared_ptr and shared by every live service of a back
/// end. Every operation may be called from any thread, concurrently; none holds a lock across
/// the network. Every failure is a KeloError, except that a request body that cannot be encoded
/// throws its encoder's error before anything is sent. A stop request ends a call with
/// KeloError::transport("cancelled").
class KeloHTTPClient : public std::enable_shared_from_this<KeloHTTPClient> {
public:
    /// `streamTransport` nullptr: streams use `transport`. Posts the session-expired
    /// notification on `notifications`.
    KeloHTTPClient(KeloEnvironment environment, std::shared_ptr<HTTPTransport> transport,
                   std::shared_ptr<HTTPTransport> streamTransport, std::shared_ptr<CredentialStore> credentials,
                   std::shared_ptr<Support::NotificationCenter> notifications);

    /// Over two CurlTransports of its own: ordinary calls with the two limits (seconds), streams
    /// with 60 s and seven days.
    static std::shared_ptr<KeloHTTPClient> make(KeloEnvironment environment, std::shared_ptr<CredentialStore> credentials,
                                                double requestTimeout, double resourceTimeout,
                                                std::shared_ptr<Support::NotificationCenter> notifications);

    const KeloEnvironment& environment() const { return environment_; }
    const std::shared_ptr<CredentialStore>& credentials() const { return credentials_; }
    CredentialSaveLog& credentialSaveLog() const { return *saveLog_; }
    /// The ordinary transport's cookie jar (sign-out empties it).
    const std::shared_ptr<HTTPCookieJar>& authCookieJar() const { return authCookieJar_; }
    const std::shared_ptr<HTTPTransport>& transport() const { return transport_; }
    const std::shared_ptr<HTTPTransport>& streamTransport() const { return streamTransport_; }
    RefreshGate& refreshGate() const { return *refreshGate_; }
    const std::shared_ptr<Support::NotificationCenter>& notifications() const { return notifications_; }

    /// The stored pair when it belongs to this client's server: its origin is the API base's
    /// (URL::origin), or it has none and the API base is the built-in one. Every token the
    /// client sends comes from here, so a pair issued by one server never reaches another, and
    /// a refusal by another server neither refreshes nor clears it. No network.
    std::optional<KeloTokens> storedTokens() const;
    /// The access token of storedTokens(); nullopt when there is none. No network.
    std::optional<std::string> accessToken() const;
    bool isSignedIn() const;

    /// The typed GET: authorised, repeated once after a refused token, the body decoded as T.
    template <class T> T get(std::string_view path, const std::vector<QueryItem>& query = {}, std::stop_token stop = {}) {
        return send<T>("GET", path, query, std::nullopt, true, true, stop);
    }

    /// A JSON call: "Accept: application/json", and "Content-Type: application/json" with a body.
    template <class T>
    T send(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
           const std::optional<JSONValue>& body, bool authorized, bool retryOnUnauthorized, std::stop_token stop = {}) {
        return decode<T>(sendJSON(method, path, query, body, authorized, retryOnUnauthorized, stop).body);
    }

    /// A JSON call whose answer carries nothing: an empty body or any JSON passes.
    void sendNoContent(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                       const std::optional<JSONValue>& body, bool authorized, std::stop_token stop = {});

    /// A JSON call whose body is the record `body` coded by its own fields.
    template <class T, class B>
    T sendEncodable(std::string_view method, std::string_view path, const std::vector<QueryItem>& query, const B& body,
                    bool authorized, bool retryOnUnauthorized, std::stop_token stop = {}) {
        std::string bytes = Support::RecordCoder::write(body, platformCoding).dump();
        return decode<T>(
            perform(method, path, query, jsonHeaders(true), std::move(bytes), authorized, retryOnUnauthorized, stop)
                .body);
    }

    /// An authorised GET with "Accept: */*": the body and the file name of its Content-Disposition.
    RawDownload download(std::string_view path, const std::vector<QueryItem>& query = {}, std::stop_token stop = {});

    /// Posts `file` as a multipart form with a new boundary and decodes the JSON answer as T. A
    /// repeat after a refused token resends the same bytes. Throws KeloError::transport when the
    /// content type holds a line break (nothing is sent).
    template <class T>
    T upload(std::string_view path, const std::vector<QueryItem>& query, const MultipartFile& file, std::stop_token stop = {}) {
        return decode<T>(uploadForm(path, query, file, stop).body);
    }

    /// Sends the request as given (plus the bearer token when `authorized`; any Authorization
    /// header of the caller is dropped) and returns the last answer whatever its status; a
    /// refused token is answered as by perform, and when the refresh gives nothing the first
    /// 401 is returned. `path` may carry its own query. `timeout` applies to both attempts.
    HTTPResponse sendRaw(std::string_view method, std::string_view path, const HTTPHeaders& headers,
                         const std::optional<std::string>& body, bool authorized, bool retryOnUnauthorized,
                         std::optional<double> timeout, std::stop_token stop = {});

    /// One authorised event stream on the stream transport, never reconnected: the caller's
    /// headers without any Authorization, "Accept: text/event-stream" and the stored bearer
    /// token. After a 401 it is sent once more, with a pair stored meanwhile or else a token
    /// from the refresh gate. The 2xx answer; nullopt for every failure (no URL, a transport
    /// error, a refused refresh, another status). Never throws.
    std::optional<HTTPStreamResponse> openEventStream(std::string_view method, std::string_view path,
                                                      const HTTPHeaders& headers, const std::optional<std::string>& body,
                                                      std::stop_token stop = {});
    /// The raw frames of one openEventStream, read by a thread of its own until the answer ends
    /// or breaks (the error is not passed on); finished at once when nothing opened. Dropping
    /// the stream closes the connection. Only for a client held by a std::shared_ptr (throws
    /// std::bad_weak_ptr otherwise), which the reading thread keeps alive.
    Support::Channel<SSEFrame>::Receiver frames(std::string method, std::string path, HTTPHeaders headers,
                                                std::optional<std::string> body);

    /// A web socket on `path` through `transport`, opened with the stored access token as the
    /// one header ("Authorization: Bearer ..."), as stored: no expiry test, no refresh.
    /// `timeout` (seconds) replaces the transport's limit for the opening. nullptr, with
    /// nothing attempted, when no pair is stored or the API base has no web-socket form.
    std::shared_ptr<WebSocketConnection> openWebSocket(std::string_view path, std::optional<double> timeout,
                                                       WebSocketTransport& transport) const;

    /// Saves the pair with this client's origin as its issuer and records the result in the
    /// save log; a failed save is not thrown.
    void saveTokens(const KeloTokens& tokens);
    /// A new access token through the refresh gate; nullopt when the refresh gave none.
    std::optional<std::string> refreshAccessToken(std::stop_token stop = {});
    /// The refresh exchange itself (POST /api/auth/refresh without a bearer token, never
    /// repeated); saves and returns the new pair. Throws KeloError.
    KeloTokens refreshTokens(const std::string& refreshToken, std::stop_token stop = {});
    /// The gate's operation: refreshes with the stored pair and applies the expiry rule. Never throws.
    std::optional<std::string> performRefresh();

    /// The core request: adds the bearer token when `authorized` and a pair is stored, checks the
    /// answer with validate and, after a refused token, repeats once when both flags are set.
    /// `body` becomes the request's own (moved in, never copied again, a repeat included).
    HTTPResponse perform(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                         HTTPHeaders headers, std::optional<std::string> body, bool authorized,
                         bool retryOnUnauthorized, std::stop_token stop = {});

    /// The client's decoding step (decodeAnswer).
    template <class T> static T decode(std::string_view body) { return decodeAnswer<T>(body); }

    /// Accepts 2xx; else throws unauthorized for a refused token, rejected(status, code) for an
    /// answer naming a server code, http(status) otherwise.
    static void validate(const HTTPResponse& response);
    /// A 401 whose error code is not one of the two that refuse the request rather than the token.
    static bool isTokenRefusal(const HTTPResponse& response);

private:
    static HTTPHeaders jsonHeaders(bool withBody);
    HTTPResponse sendJSON(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                          const std::optional<JSONValue>& body, bool authorized, bool retryOnUnauthorized,
                          std::stop_token stop);
    HTTPResponse uploadForm(std::string_view path, const std::vector<QueryItem>& query, const MultipartFile& file,
                            std::stop_token stop);
    HTTPResponse sendOnce(const HTTPRequest& request, std::stop_token stop) const;
    /// The token to repeat a refused request with: a pair stored meanwhile, else the refresh's.
    std::optional<std::string> tokenForRepeat(const std::optional<std::string>& sent, std::stop_token stop);

    KeloEnvironment environment_;
    std::shared_ptr<CredentialStore> credentials_;
    std::unique_ptr<CredentialSaveLog> saveLog_;
    std::shared_ptr<HTTPCookieJar> authCookieJar_;
    std::shared_ptr<HTTPTransport> transport_;
    std::shared_ptr<HTTPTransport> streamTransport_;
    std::shared_ptr<Support::NotificationCenter> notifications_;
    std::string origin_; // of the API base: the one server this client's tokens go to
    // Orders every save of the pair against the expiry rule's compare-and-clear.
    std::mutex saveMutex_;
    // Last, so it is destroyed first: its destructor waits for a running refresh, which uses
    // everything above.
    std::unique_ptr<RefreshGate> refreshGate_;
};

} // namespace KeloAPIKit
