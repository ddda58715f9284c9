/*
 * Builds the body that ends a passkey registration, settling in the constructor whether a nickname
 * is sent, so that writing needs no test.
 */
#include "platform/account/PasskeyRegisterFinishBody.hpp"

#include "platform/account/PasskeyWire.hpp"

namespace KeloAPIKit {

// The nickname is tested before it is moved from; "" becomes `nullopt`.
PasskeyRegisterFinishBody::PasskeyRegisterFinishBody(PasskeyAttestationPayload credential,
                                                     std::optional<std::string> nickname)
    : credential_(std::move(credential)), nickname_(nickname && !nickname->empty() ? std::move(nickname) : std::nullopt) {}

JSONValue PasskeyRegisterFinishBody::jsonObject() const {
    return passkeyJSONObject(Support::RecordCoder::write<nlohmann::ordered_json>(*this, platformCoding));
}

} // namespace KeloAPIKit
