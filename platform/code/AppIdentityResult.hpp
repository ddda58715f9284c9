#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace KeloAPIKit {

/// The reply to changing an app's icon, colour and title. A plain value; any thread.
struct AppIdentityResult {
    std::string appId;
    std::string name;
    std::optional<std::string> icon;  ///< icon key
    std::optional<std::string> color; ///< colour key
    std::optional<std::string> displayName;
    bool siteUpdated = false; ///< the site document changed as well
    std::optional<std::int64_t> siteVersion;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"name", &AppIdentityResult::name, byDefault},
                          Support::Field{"icon", &AppIdentityResult::icon},
                          Support::Field{"color", &AppIdentityResult::color},
                          Support::Field{"app_id", &AppIdentityResult::appId},
                          Support::Field{"display_name", &AppIdentityResult::displayName},
                          Support::Field{"site_updated", &AppIdentityResult::siteUpdated, byDefault},
                          Support::Field{"site_version", &AppIdentityResult::siteVersion}};
    }

    bool operator==(const AppIdentityResult&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in AppIdentityResult.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::AppIdentityResult>;
