#pragma once

#include "platform/account/UserProfile.hpp"

#include <optional>
#include <string>
#include <variant>

namespace KeloAPIKit {

/// Where sign-in stands. Equal when the case and its payload are equal.
class SessionState {
public:
    struct Restoring {
        bool operator==(const Restoring&) const = default;
    };
    struct SignedOut {
        bool operator==(const SignedOut&) const = default;
    };
    struct MFARequired {
        /// From the sign-in answer; sent back with the code.
        std::string mfaToken;
        bool operator==(const MFARequired&) const = default;
    };
    struct MustClaim {
        /// The web path where the account is claimed.
        std::string redirect;
        bool operator==(const MustClaim&) const = default;
    };
    struct SignedIn {
        UserProfile profile;
        bool operator==(const SignedIn&) const = default;
    };

    /// A stored session has not been checked yet.
    static SessionState restoring() { return SessionState(Restoring{}); }
    static SessionState signedOut() { return SessionState(SignedOut{}); }
    static SessionState mfaRequired(std::string mfaToken) { return SessionState(MFARequired{std::move(mfaToken)}); }
    static SessionState mustClaim(std::string redirect) { return SessionState(MustClaim{std::move(redirect)}); }
    static SessionState signedIn(UserProfile profile) { return SessionState(SignedIn{std::move(profile)}); }

    template <class Case> bool is() const { return std::holds_alternative<Case>(value_); }
    /// The payload of `Case`; nullptr in every other case.
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }

    /// The profile of signedIn; nullopt otherwise.
    std::optional<UserProfile> profile() const {
        if (const auto* in = as<SignedIn>()) return in->profile;
        return std::nullopt;
    }
    bool isSignedIn() const { return is<SignedIn>(); }
    /// The redirect of mustClaim; nullopt otherwise.
    std::optional<std::string> claimRedirect() const {
        if (const auto* claim = as<MustClaim>()) return claim->redirect;
        return std::nullopt;
    }

    bool operator==(const SessionState&) const = default;

private:
    using Value = std::variant<Restoring, SignedOut, MFARequired, MustClaim, SignedIn>;
    explicit SessionState(Value value) : value_(std::move(value)) {}
    Value value_;
};

} // namespace KeloAPIKit
