/*
 * Converts a newly made passkey between the flat payload and the nested credential form. The
 * shared passkey helpers write and read the outer members, while the local record describes what
 * sits under "response".
 */
#include "platform/account/PasskeyAttestationPayload.hpp"

#include "platform/account/PasskeyWire.hpp"

namespace KeloAPIKit {
namespace {

struct AttestationResponse {
    std::string attestationObject;
    std::string clientDataJSON;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"attestationObject", &AttestationResponse::attestationObject},
                          Support::Field{"clientDataJSON", &AttestationResponse::clientDataJSON}};
    }
};

} // namespace

nlohmann::ordered_json PasskeyAttestationPayload::toJSON() const {
    // Both values are strings matched by position, so a reordering of the record's members must be
    // followed here and in `fromJSON`.
    return writePasskeyCredential(credentialId, AttestationResponse{attestationObject, clientDataJSON});
}

PasskeyAttestationPayload PasskeyAttestationPayload::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    const auto wire = Support::RecordCoder::read<PasskeyCredentialWire<AttestationResponse>>(json, at, platformCoding);
    return {wire.id, wire.response.attestationObject, wire.response.clientDataJSON};
}

JSONValue PasskeyAttestationPayload::jsonObject() const {
    return passkeyJSONObject(toJSON());
}

} // namespace KeloAPIKit
