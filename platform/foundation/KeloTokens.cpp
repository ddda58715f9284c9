#include "platform/foundation/KeloTokens.hpp"

#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

bool KeloTokens::isExpiring(double leewaySeconds, std::chrono::system_clock::time_point now) const {
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    return static_cast<double>(expiresAt) - nowSeconds <= leewaySeconds;
}

KeloTokens KeloTokens::decode(std::string_view json) {
    return decodeAnswer<KeloTokens>(json);
}

std::string KeloTokens::encoded() const {
    try {
        return Support::RecordCoder::write<nlohmann::ordered_json>(*this, platformCoding).dump();
    } catch (const nlohmann::json::exception& failure) {
        throw KeloError::transport(failure.what());
    }
}

} // namespace KeloAPIKit
