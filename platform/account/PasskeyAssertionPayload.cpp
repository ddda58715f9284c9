/*
 * Converts a signed passkey answer between the flat payload and the nested credential form, in
 * which all but the id sits under "response". `jsonObject` goes through `toJSON`, so both written
 * forms agree.
 */
#include "platform/account/PasskeyAssertionPayload.hpp"

#include "platform/account/PasskeyWire.hpp"

namespace KeloAPIKit {
namespace {

struct AssertionResponse {
    std::string authenticatorData;
    std::string clientDataJSON;
    std::string signature;
    std::string userHandle;
    static constexpr auto fields() {
        using R = AssertionResponse;
        // The only member that may be missing when read, since an authenticator need not return a
        // user handle.
        return std::tuple{Support::Field{"authenticatorData", &R::authenticatorData},
                          Support::Field{"clientDataJSON", &R::clientDataJSON},
                          Support::Field{"signature", &R::signature},
                          Support::Field{"userHandle", &R::userHandle, Support::Presence::defaulted}};
    }
};

} // namespace

nlohmann::ordered_json PasskeyAssertionPayload::toJSON() const {
    // Filled by position in the order of `AssertionResponse`, which differs from the payload's.
    // All members are strings, so a swap would still compile.
    return writePasskeyCredential(credentialId, AssertionResponse{authenticatorData, clientDataJSON, signature, userId});
}

PasskeyAssertionPayload PasskeyAssertionPayload::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    const auto wire = Support::RecordCoder::read<PasskeyCredentialWire<AssertionResponse>>(json, at, platformCoding);
    const AssertionResponse& response = wire.response;
    // Here the payload's own order counts: signature and user handle come before the client data.
    return {wire.id, response.authenticatorData, response.signature, response.userHandle, response.clientDataJSON};
}

JSONValue PasskeyAssertionPayload::jsonObject() const {
    return passkeyJSONObject(toJSON());
}

} // namespace KeloAPIKit
