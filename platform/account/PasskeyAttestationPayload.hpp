#pragma once

#include "platform/foundation/JSONValue.hpp"
#include "support/coding/CodingPath.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace KeloAPIKit {

/// A new passkey after a registration ceremony, every value the URL-safe Base64 text of the
/// authenticator's bytes. Written as {"id", "rawId", "type": "public-key", "extensions": {},
/// "response": {"attestationObject", "clientDataJSON"}}; read from "id" and "response" only.
struct PasskeyAttestationPayload {
    std::string credentialId;
    std::string attestationObject;
    std::string clientDataJSON;

    bool operator==(const PasskeyAttestationPayload&) const = default;

    nlohmann::ordered_json toJSON() const;
    static PasskeyAttestationPayload fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
    /// The written form as a tree.
    JSONValue jsonObject() const;
};

} // namespace KeloAPIKit
