/*
 * Gives routes their view of a request and the replies they answer with. A Call parses the body
 * once when it is built, then its readers look members, path pieces, query items and parts up on
 * demand. Readers that require a value throw BadRequest, while the optional ones answer nullopt,
 * so a route states what it needs by the reader it picks.
 */
#include "tools/tessaly-platform/ServedCall.hpp"

#include <charconv>
#include <system_error>

namespace TessalyPlatform {

// The inner pair of a text and a value makes the library build an object, not an array:
// refusal(404, "not_found") carries {"error":"not_found"}.
Reply refusal(int status, std::string_view code) { return {status, nlohmann::json{{"error", code}}.dump()}; }

// An empty object, since an empty body would not parse as the JSON the content type announces.
Reply done() { return {200, "{}"}; }

Reply file(KeloAPIKit::RawDownload download) {
    Reply reply(200, std::move(download.data));
    reply.contentType = "application/octet-stream";
    reply.filename = std::move(download.filename);
    return reply;
}

std::int64_t wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "-7" gives -7; "7 ", "+7", an empty text and a number beyond 64 bits are refused.
    if (failure != std::errc() || end != text.data() + text.size()) throw BadRequest{};
    return value;
}

Call::Call(const httplib::Request& request) : request_(request) {
    if (request.body.empty() || request.is_multipart_form_data()) return;
    // The false turns parser exceptions off, so bad JSON comes back as a discarded value. An empty
    // body never gets here and keeps the default empty object, in which every member reads as
    // absent.
    body_ = nlohmann::json::parse(request.body, nullptr, false);
    if (body_.is_discarded()) throw BadRequest{};
}

std::string Call::text(const char* key) const {
    auto value = optionalText(key);
    if (!value) throw BadRequest{};
    return std::move(*value);
}

std::optional<std::string> Call::optionalText(const char* key) const {
    if (!body_.is_object()) return std::nullopt;
    const auto found = body_.find(key);
    // A member of another type reads as absent here, whereas nullableText refuses it.
    if (found == body_.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::optional<std::string>> Call::nullableText(const char* key) const {
    if (!body_.is_object()) return std::nullopt;
    const auto found = body_.find(key);
    if (found == body_.end()) return std::nullopt;
    // Fills the outer optional with an empty inner one; returning std::nullopt would read as
    // absent.
    if (found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) throw BadRequest{};
    return found->get<std::string>();
}

// Match 0 is the whole path, so the captured pieces start at 1.
std::string Call::piece(std::size_t n) const { return request_.matches[static_cast<int>(n)].str(); }

std::optional<std::string> Call::query(const char* name) const {
    if (!request_.has_param(name)) return std::nullopt;
    // An item given without a value yields an empty text, not nullopt, and the number readers then
    // refuse it.
    return request_.get_param_value(name);
}

std::int64_t Call::integerPiece(std::size_t n) const { return wholeNumber(piece(n)); }

std::int64_t Call::integerQuery(const char* name) const {
    const auto number = optionalIntegerQuery(name);
    if (!number) throw BadRequest{};
    return *number;
}

std::optional<std::int64_t> Call::optionalIntegerQuery(const char* name) const {
    const auto text = query(name);
    if (!text) return std::nullopt;
    return wholeNumber(*text);
}

bool Call::flag(const char* key) const {
    if (!body_.is_object()) throw BadRequest{};
    const auto found = body_.find(key);
    if (found == body_.end() || !found->is_boolean()) throw BadRequest{};
    return found->get<bool>();
}

const httplib::MultipartFormData& Call::part(const char* name) const {
    const auto found = request_.files.find(name);
    // The reference returned below points into the request, so it must not be kept beyond the
    // call.
    if (found == request_.files.end()) throw BadRequest{};
    return found->second;
}

} // namespace TessalyPlatform
