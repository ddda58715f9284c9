#pragma once

#include "platform/foundation/KeloError.hpp"

#include <string_view>

namespace KeloAPIKit {

/// How a service refuses a feature its back end does not offer: rejected(501, word +
/// "_unavailable"), e.g. "site" gives "site_unavailable". Pure: any thread.
KeloError featureUnavailable(std::string_view featureWord);

/// How an unavailable service refuses every call: http(404), as a server without the route would.
KeloError serviceUnavailable();

} // namespace KeloAPIKit
