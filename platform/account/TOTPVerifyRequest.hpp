#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <string>
#include <tuple>

namespace KeloAPIKit {

/// The second step of a sign-in that demanded a code: the sign-in's token and the code as typed.
struct TOTPVerifyRequest {
    std::string mfaToken;
    std::string code;

    bool operator==(const TOTPVerifyRequest&) const = default;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"mfa_token", &TOTPVerifyRequest::mfaToken},
                          Support::Field{"code", &TOTPVerifyRequest::code}};
    }
};

} // namespace KeloAPIKit

// Coded once, in TOTPVerifyRequest.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::TOTPVerifyRequest>;
