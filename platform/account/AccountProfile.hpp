#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// The account's profile in the settings area; only "email" is required.
struct AccountProfile {
    std::string email;
    std::optional<std::string> username;
    std::optional<std::string> displayName;

    bool operator==(const AccountProfile&) const = default;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"email", &AccountProfile::email},
                          Support::Field{"username", &AccountProfile::username},
                          Support::Field{"display_name", &AccountProfile::displayName}};
    }
};

} // namespace KeloAPIKit

// Coded once, in AccountProfile.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::AccountProfile>;
