#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <array>
#include <string>
#include <string_view>
#include <tuple>

namespace KeloAPIKit {

/// The account's theme: one of `accepted`, exactly as written.
struct ThemePreference {
    static constexpr std::string_view system = "system";
    static constexpr std::string_view light = "light";
    static constexpr std::string_view dark = "dark";
    static constexpr std::array<std::string_view, 3> accepted{system, light, dark};

    std::string preference;

    bool operator==(const ThemePreference&) const = default;

    static constexpr auto fields() { return std::tuple{Support::Field{"preference", &ThemePreference::preference}}; }

    /// Throws KeloError::rejected(400, "invalid_preference") unless `preference` is one of
    /// `accepted` exactly (case and spaces count).
    static void checkAccepted(std::string_view preference);
};

} // namespace KeloAPIKit

// Coded once, in ThemePreference.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::ThemePreference>;
