#pragma once

#include "platform/foundation/HTTPCookieJar.hpp"
#include "platform/foundation/HTTPRequest.hpp"
#include "platform/foundation/HTTPResponse.hpp"
#include "support/concurrency/Channel.hpp"

#include <memory>
#include <stop_token>
#include <string>

namespace KeloAPIKit {

/// An answer read as it arrives, one text line at a time.
struct HTTPStreamResponse {
    /// The answer's status; 0 when the answer was not HTTP.
    int status = 0;
    /// Each received line without its terminator. Ends when the answer ends, or throws the
    /// KeloError that ended it; dropping the receiver cancels the transfer.
    Support::Channel<std::string>::Receiver lines;
};

/// What carries the kit's HTTP requests. Held as std::shared_ptr<HTTPTransport>; any thread,
/// concurrently. Every failure leaves as a KeloError.
class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;

    /// Sends `request` and returns the whole answer, whatever its status. Blocks until the
    /// answer is in; a stop request ends the transfer with KeloError::transport("cancelled").
    /// Throws KeloError (offline, transport, invalidResponse for an answer that is not HTTP).
    virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) = 0;

    /// Sends `request` and returns as soon as the answer's head is in; the body follows as
    /// lines. `stop` cancels only the wait for the head; afterwards dropping the lines does.
    virtual HTTPStreamResponse stream(const HTTPRequest& request, std::stop_token stop = {}) = 0;

    /// The cookie store the transport's requests use; nullptr when it keeps none.
    virtual std::shared_ptr<HTTPCookieJar> cookieJar() const = 0;
};

} // namespace KeloAPIKit
