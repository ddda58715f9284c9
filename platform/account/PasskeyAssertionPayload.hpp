#pragma once

#include "platform/foundation/JSONValue.hpp"
#include "support/coding/CodingPath.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace KeloAPIKit {

/// The signed answer of a passkey sign-in, every value the URL-safe Base64 text of the
/// authenticator's bytes. Written as {"id", "rawId", "type": "public-key", "extensions": {},
/// "response": {"authenticatorData", "clientDataJSON", "signature", "userHandle"}}; read from
/// "id" and "response" only, a missing or null "userHandle" giving an empty `userId`.
struct PasskeyAssertionPayload {
    std::string credentialId;
    std::string authenticatorData;
    std::string signature;
    /// The user handle; empty stands for none and is still written, as "".
    std::string userId;
    std::string clientDataJSON;

    bool operator==(const PasskeyAssertionPayload&) const = default;

    nlohmann::ordered_json toJSON() const;
    static PasskeyAssertionPayload fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
    /// The written form as a tree.
    JSONValue jsonObject() const;
};

} // namespace KeloAPIKit
