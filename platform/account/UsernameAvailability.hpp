#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// The answer of the username check; `reason` says why a name is not available.
struct UsernameAvailability {
    bool available = false;
    std::optional<std::string> reason;

    bool operator==(const UsernameAvailability&) const = default;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"available", &UsernameAvailability::available},
                          Support::Field{"reason", &UsernameAvailability::reason}};
    }
};

} // namespace KeloAPIKit

// Coded once, in UsernameAvailability.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::UsernameAvailability>;
