#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <string>
#include <tuple>

namespace KeloAPIKit {

/// The start of enrolling an authenticator app: the shared secret and its provisioning URI,
/// both passed on as they arrived (neither is checked).
struct TOTPEnrollment {
    /// RFC 4648 Base32.
    std::string secretBase32;
    /// "otpauth://totp/…", holding the same secret.
    std::string otpauthURL;

    bool operator==(const TOTPEnrollment&) const = default;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"secret_base32", &TOTPEnrollment::secretBase32},
                          Support::Field{"otpauth_url", &TOTPEnrollment::otpauthURL}};
    }
};

} // namespace KeloAPIKit

// Coded once, in TOTPEnrollment.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::TOTPEnrollment>;
