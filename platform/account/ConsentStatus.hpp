#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// Whether the user must accept new terms, and the versions in force.
struct ConsentStatus {
    bool needsReconsent = false;
    std::optional<std::string> currentTosVersion;
    std::optional<std::string> currentPrivacyVersion;

    bool operator==(const ConsentStatus&) const = default;

    static constexpr auto fields() {
        using C = ConsentStatus;
        return std::tuple{Support::Field{"needs_reconsent", &C::needsReconsent},
                          Support::Field{"current_tos_version", &C::currentTosVersion},
                          Support::Field{"current_privacy_version", &C::currentPrivacyVersion}};
    }
};

} // namespace KeloAPIKit

// Coded once, in ConsentStatus.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::ConsentStatus>;
