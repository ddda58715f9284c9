#include "platform/foundation/KeloTokens.hpp"

#include "platform/foundation/KeloError.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace KeloAPIKit {

bool KeloTokens::isExpiring(double leewaySeconds, std::chrono::system_clock::time_point now) const {
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    return static_cast<double>(expiresAt) - nowSeconds <= leewaySeconds;
}

KeloTokens KeloTokens::decode(std::string_view json) {
    nlohmann::json root;
    try {
        root = Support::StrictJSON::parse(json);
    } catch (const Support::SupportError& error) {
        throw KeloError::decoding(error.description());
    }
    if (!root.is_object()) throw KeloError::decoding(" is not KeloTokens");
    auto member = [&](const char* key, const char* type) -> const nlohmann::json& {
        const auto it = root.find(key);
        if (it == root.end()) throw KeloError::decoding(std::string("missing ") + key);
        if (it->is_null()) throw KeloError::decoding(std::string(key) + " is null, expected " + type);
        return *it;
    };
    KeloTokens tokens;
    const auto& access = member("access_token", "String");
    const auto& refresh = member("refresh_token", "String");
    const auto& expiry = member("expires_at", "Int");
    if (!access.is_string()) throw KeloError::decoding("access_token is not String");
    if (!refresh.is_string()) throw KeloError::decoding("refresh_token is not String");
    tokens.accessToken = access.get<std::string>();
    tokens.refreshToken = refresh.get<std::string>();
    try {
        tokens.expiresAt = Support::StrictJSON::integer(expiry, "expires_at");
    } catch (const Support::SupportError&) {
        throw KeloError::decoding("expires_at is not Int");
    }
    return tokens;
}

std::string KeloTokens::encoded() const {
    nlohmann::ordered_json json{{"access_token", accessToken}, {"refresh_token", refreshToken}, {"expires_at", expiresAt}};
    return json.dump();
}

} // namespace KeloAPIKit
