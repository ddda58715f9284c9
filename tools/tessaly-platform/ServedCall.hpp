#pragma once

#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/RawDownload.hpp"
#include "support/coding/RecordCoder.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace TessalyPlatform {

/// What a route answers: a status and a body, JSON unless the route says otherwise.
struct Reply {
    Reply() = default;
    Reply(int code, std::string text) : status(code), body(std::move(text)) {}

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    /// Sent as the Content-Disposition's file name when given.
    std::optional<std::string> filename;
};

/// Thrown by a route for a request whose body or query it cannot read; answered 400 with
/// {"error": "invalid_request"} before anything changed.
struct BadRequest {};

/// The answer 200 with `value` written as the platform writes its records.
template <class T> Reply record(const T& value) {
    return {200, Support::RecordCoder::write(value, KeloAPIKit::platformCoding).dump()};
}
/// A refusal: `status` with {"error": code}.
Reply refusal(int status, std::string_view code);
/// The whole decimal number `text` spells (a leading "-" allowed); BadRequest for anything else.
std::int64_t wholeNumber(std::string_view text);
/// The answer of a route whose success carries nothing the client reads.
Reply done();
/// The answer 200 with the file's bytes, named as the download names it.
Reply file(KeloAPIKit::RawDownload download);

/// One request as a route sees it: its JSON body, the pieces its path pattern captured, its
/// query and its multipart parts. Throws BadRequest when the body is not JSON (a multipart form
/// excepted). Lives only for the call.
class Call {
public:
    explicit Call(const httplib::Request& request);

    const nlohmann::json& body() const { return body_; }
    /// The body's member `key` as a text; BadRequest when it is absent or no text.
    std::string text(const char* key) const;
    /// nullopt when absent, null or no text.
    std::optional<std::string> optionalText(const char* key) const;
    /// For a member that may be cleared: nullopt when absent, an empty optional when null, else
    /// the text; BadRequest for any other value.
    std::optional<std::optional<std::string>> nullableText(const char* key) const;
    /// The n-th piece the route's pattern captured (from 1), percent-decoded.
    std::string piece(std::size_t n) const;
    /// The n-th piece as a whole decimal number; BadRequest when it is not one.
    std::int64_t integerPiece(std::size_t n) const;
    std::optional<std::string> query(const char* name) const;
    /// The query item `name` as a whole decimal number; BadRequest when it is absent or not one.
    std::int64_t integerQuery(const char* name) const;
    /// nullopt when absent; BadRequest when present and not a whole decimal number.
    std::optional<std::int64_t> optionalIntegerQuery(const char* name) const;
    /// The body's member `key` as a flag; BadRequest when it is absent or no flag.
    bool flag(const char* key) const;
    /// The multipart part named `name`; BadRequest when the request has none.
    const httplib::MultipartFormData& part(const char* name) const;

private:
    const httplib::Request& request_;
    nlohmann::json body_ = nlohmann::json::object();
};

using Route = std::function<Reply(const Call&)>;
/// Turns a route into the server's handler: the bearer check when `authorised`, then the route
/// with its failures answered as refusals.
using Serve = std::function<httplib::Server::Handler(bool authorised, Route route)>;

} // namespace TessalyPlatform
