#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <string>
#include <vector>

namespace KeloAPIKit {

/// The description of a new app that the platform draws from free text; every key has a
/// default. A plain value whose fields may be changed before it is sent back.
struct AppIntake {
    std::string name;
    std::string title;
    std::string description;
    std::string color = "blue-cyan"; ///< colour key
    std::string icon = "apps";       ///< icon key

    /// The twelve colour keys of an app's identity, the default first. Built once; any thread.
    static const std::vector<std::string>& colorKeys();

    static constexpr auto fields() {
        return std::tuple{Support::Field{"name", &AppIntake::name, byDefault},
                          Support::Field{"title", &AppIntake::title, byDefault},
                          Support::Field{"description", &AppIntake::description, byDefault},
                          Support::Field{"color", &AppIntake::color, byDefault},
                          Support::Field{"icon", &AppIntake::icon, byDefault}};
    }

    bool operator==(const AppIntake&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in AppIntake.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::AppIntake>;
