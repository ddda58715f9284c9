#include "platform/foundation/KeloTokens.hpp"

#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/KeloError.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

bool KeloTokens::isExpiring(double leewaySeconds, std::chrono::system_clock::time_point now) const {
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    return static_cast<double>(expiresAt) - nowSeconds <= leewaySeconds;
}

KeloTokens KeloTokens::decode(std::string_view json) {
    KeloTokens tokens = decodeAnswer<KeloTokens>(json);
    // decodeAnswer has read the text as one JSON object already.
    const nlohmann::json object = parseAnswer(json);
    if (const auto origin = object.find("origin"); origin != object.end() && origin->is_string())
        tokens.origin = origin->get<std::string>();
    return tokens;
}

std::string KeloTokens::encoded() const {
    try {
        auto object = Support::RecordCoder::write<nlohmann::ordered_json>(*this, platformCoding);
        if (origin) object["origin"] = *origin;
        return object.dump();
    } catch (const nlohmann::json::exception& failure) {
        throw KeloError::transport(failure.what());
    }
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::KeloTokens>;
