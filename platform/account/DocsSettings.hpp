#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <string>
#include <string_view>
#include <tuple>

namespace KeloAPIKit {

/// Where new documents go. A missing or null "new_location" reads as "current".
struct DocsSettings {
    static constexpr std::string_view current = "current";
    static constexpr std::string_view inbox = "inbox";

    std::string newLocation{current};

    bool operator==(const DocsSettings&) const = default;

    bool isCurrent() const { return newLocation == current; }
    bool isInbox() const { return newLocation == inbox; }

    static constexpr auto fields() {
        return std::tuple{Support::Field{"new_location", &DocsSettings::newLocation, Support::Presence::defaulted}};
    }

    /// Throws KeloError::rejected(400, "invalid_location") for an empty location or one holding
    /// white space or a line break anywhere; any other word passes, not only the two above.
    static void checkLocation(std::string_view location);
};

} // namespace KeloAPIKit

// Coded once, in DocsSettings.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DocsSettings>;
