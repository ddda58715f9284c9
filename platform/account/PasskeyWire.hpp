#pragma once

#include "platform/account/EmptyJSONObject.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "support/coding/RecordCoder.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

namespace KeloAPIKit {

/// The credential type both passkey payloads name.
inline constexpr std::string_view passkeyCredentialType = "public-key";

/// The passkey options records: the server sends their members wrapped in "publicKey" (which
/// must then be an object, whatever the other members hold) or at the top level; they are
/// always written wrapped. Throws CodingError with the path of the failure.
template <class Options> Options readPasskeyOptions(const nlohmann::json& json, const Support::CodingPath& at) {
    if (!json.is_object()) Support::RecordCoderDetail::wrongType(at, Support::CodingError::Expected::object);
    const auto wrapped = json.find("publicKey");
    if (wrapped == json.end()) return Support::RecordCoder::read<Options>(json, at, platformCoding);
    Support::CodingPath inner = at;
    inner.push(std::string("publicKey"));
    return Support::RecordCoder::read<Options>(*wrapped, inner, platformCoding);
}

template <class Options> nlohmann::ordered_json writePasskeyOptions(const Options& options) {
    nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
    envelope["publicKey"] = Support::RecordCoder::write<nlohmann::ordered_json>(options, platformCoding);
    return envelope;
}

/// A credential as the passkey payloads write it: "id", "rawId" (the id again), "type",
/// "extensions" ({}) and "response", in this order.
template <class Response>
nlohmann::ordered_json writePasskeyCredential(const std::string& credentialId, const Response& response) {
    nlohmann::ordered_json credential = nlohmann::ordered_json::object();
    credential["id"] = credentialId;
    credential["rawId"] = credentialId;
    credential["type"] = passkeyCredentialType;
    credential["extensions"] = Support::RecordCoder::write<nlohmann::ordered_json>(EmptyJSONObject{});
    credential["response"] = Support::RecordCoder::write<nlohmann::ordered_json>(response, platformCoding);
    return credential;
}

/// What a credential's reader takes: "id" and "response"; "rawId", "type" and "extensions" are
/// not read.
template <class Response> struct PasskeyCredentialWire {
    std::string id;
    Response response;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &PasskeyCredentialWire::id},
                          Support::Field{"response", &PasskeyCredentialWire::response}};
    }
};

/// A written payload as a JSON tree.
inline JSONValue passkeyJSONObject(const nlohmann::ordered_json& json) {
    return JSONValue::parse(json.dump());
}

} // namespace KeloAPIKit
