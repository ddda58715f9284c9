#include "tools/tessaly-platform/ServedCall.hpp"

#include <charconv>
#include <system_error>

namespace TessalyPlatform {

Reply refusal(int status, std::string_view code) { return {status, nlohmann::json{{"error", code}}.dump()}; }

Reply done() { return {200, "{}"}; }

std::int64_t wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size()) throw BadRequest{};
    return value;
}

Call::Call(const httplib::Request& request) : request_(request) {
    if (request.body.empty() || request.is_multipart_form_data()) return;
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
    if (found == body_.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string Call::piece(std::size_t n) const { return request_.matches[static_cast<int>(n)].str(); }

std::optional<std::string> Call::query(const char* name) const {
    if (!request_.has_param(name)) return std::nullopt;
    return request_.get_param_value(name);
}

const httplib::MultipartFormData& Call::part(const char* name) const {
    const auto found = request_.files.find(name);
    if (found == request_.files.end()) throw BadRequest{};
    return found->second;
}

} // namespace TessalyPlatform
