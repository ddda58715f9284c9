#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <string>
#include <tuple>

namespace KeloAPIKit {

/// The confirmation of an authenticator enrolment: the first code the app shows.
struct TOTPEnrollVerifyRequest {
    std::string code;

    bool operator==(const TOTPEnrollVerifyRequest&) const = default;

    static constexpr auto fields() { return std::tuple{Support::Field{"code", &TOTPEnrollVerifyRequest::code}}; }
};

} // namespace KeloAPIKit

// Coded once, in TOTPEnrollVerifyRequest.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::TOTPEnrollVerifyRequest>;
