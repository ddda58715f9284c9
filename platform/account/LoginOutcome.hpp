#pragma once

#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/KeloTokens.hpp"
#include "support/coding/CodingPath.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace KeloAPIKit {

/// The answer of a password sign-in: signed in with a token pair, an authenticator code
/// wanted, or an account to be claimed on the web first. Decoded only; compared by case and
/// payload.
class LoginOutcome {
public:
    struct MFARequired {
        /// Sent back with the authenticator code.
        std::string mfaToken;
        bool operator==(const MFARequired&) const = default;
    };
    struct MustClaim {
        /// The web path where the account is claimed; "/claim" when the server named none.
        std::string redirect;
        std::optional<std::string> userId;
        bool operator==(const MustClaim&) const = default;
    };

    static LoginOutcome authenticated(KeloTokens tokens) { return LoginOutcome(std::move(tokens)); }
    static LoginOutcome mfaRequired(std::string mfaToken) { return LoginOutcome(MFARequired{std::move(mfaToken)}); }
    static LoginOutcome mustClaim(std::string redirect, std::optional<std::string> userId = std::nullopt) {
        return LoginOutcome(MustClaim{std::move(redirect), std::move(userId)});
    }

    /// The pair of `authenticated`; nullptr for the other cases.
    const KeloTokens* tokens() const { return std::get_if<KeloTokens>(&value_); }
    const MFARequired* mfa() const { return std::get_if<MFARequired>(&value_); }
    const MustClaim* claim() const { return std::get_if<MustClaim>(&value_); }

    /// Reads the sign-in answer: an authenticator demand ("mfa_required": true with its
    /// "mfa_token") first, then a claim demand ("must_claim": true), then the token pair. A demand
    /// that does not read is passed over; only the token pair's failure is thrown (CodingError).
    static LoginOutcome fromJSON(const nlohmann::json& json, const Support::CodingPath& at);

    bool operator==(const LoginOutcome&) const = default;

private:
    explicit LoginOutcome(std::variant<KeloTokens, MFARequired, MustClaim> value) : value_(std::move(value)) {}
    std::variant<KeloTokens, MFARequired, MustClaim> value_;
};

/// The client's decoding step for the sign-in answer, which is no plain record: throws
/// KeloError::decoding with the token pair's failure when no case reads.
template <> LoginOutcome decodeAnswer<LoginOutcome>(std::string_view body);

} // namespace KeloAPIKit
