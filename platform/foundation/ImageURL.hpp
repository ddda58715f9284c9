#pragma once

#include "platform/foundation/URL.hpp"

#include <optional>
#include <string>

namespace KeloAPIKit {

/// Image addresses found in records, which may be absolute or relative to the platform.
struct ImageURL {
    /// nullopt for no or an empty address; an address with a scheme as it stands; otherwise
    /// the address resolved against `base`, nullopt when it does not parse. Pure: any thread.
    static std::optional<URL> resolve(const std::optional<std::string>& address, const URL& base);
};

} // namespace KeloAPIKit
