#pragma once

#include "platform/account/PasskeyLoginChallenge.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The options for adding a passkey to the signed-in account, held flat; on the wire the
/// relying party sits in "rp", the user in "user" and the verification requirement in
/// "authenticatorSelection". Read wrapped in "publicKey" or flat; always written wrapped, in
/// the order challenge, rp, user, excludeCredentials, authenticatorSelection, timeout.
struct PasskeyRegistrationChallenge {
    std::string challenge;
    /// "rp"."id"; "rp" itself is required (and written as {} without an id).
    std::optional<std::string> rpId;
    /// "user"."id", URL-safe Base64 of the user handle.
    std::string userId;
    /// "user"."name".
    std::string userName;
    /// "user"."displayName".
    std::optional<std::string> userDisplayName;
    std::optional<std::vector<PasskeyLoginChallenge::AllowedCredential>> excludeCredentials;
    /// "authenticatorSelection"."userVerification"; the selection is written only with it.
    std::optional<std::string> userVerification;
    /// Milliseconds.
    std::optional<std::int64_t> timeout;

    bool operator==(const PasskeyRegistrationChallenge&) const = default;

    nlohmann::ordered_json toJSON() const;
    static PasskeyRegistrationChallenge fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

} // namespace KeloAPIKit
