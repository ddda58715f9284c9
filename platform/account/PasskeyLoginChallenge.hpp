#pragma once

#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// The options of a passkey sign-in. Byte values are URL-safe Base64 texts, passed through
/// unchanged. Read wrapped in "publicKey" or flat; always written wrapped, members in field
/// order. An absent value stays absent: no default domain, verification or time-out is filled in.
struct PasskeyLoginChallenge {
    /// One credential descriptor; any member but "type" and "id" is dropped.
    struct AllowedCredential {
        std::string type;
        std::string id;

        bool operator==(const AllowedCredential&) const = default;

        static constexpr auto fields() {
            return std::tuple{Support::Field{"type", &AllowedCredential::type},
                              Support::Field{"id", &AllowedCredential::id}};
        }
    };

    std::string challenge;
    std::optional<std::string> rpId;
    /// No list is not the same as an empty one: [] is read and written back as [].
    std::optional<std::vector<AllowedCredential>> allowCredentials;
    std::optional<std::string> userVerification;
    /// Milliseconds; a fraction or a number given as text fails the whole answer.
    std::optional<std::int64_t> timeout;

    bool operator==(const PasskeyLoginChallenge&) const = default;

    static constexpr auto fields() {
        using C = PasskeyLoginChallenge;
        return std::tuple{Support::Field{"challenge", &C::challenge},
                          Support::Field{"rpId", &C::rpId},
                          Support::Field{"allowCredentials", &C::allowCredentials},
                          Support::Field{"userVerification", &C::userVerification},
                          Support::Field{"timeout", &C::timeout}};
    }

    /// {"publicKey": {...}}.
    nlohmann::ordered_json toJSON() const;
    static PasskeyLoginChallenge fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

} // namespace KeloAPIKit

// Coded once, in PasskeyLoginChallenge.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::PasskeyLoginChallenge::AllowedCredential>;
