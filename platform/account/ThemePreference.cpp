#include "platform/account/ThemePreference.hpp"

#include "platform/foundation/KeloError.hpp"

#include <algorithm>

namespace KeloAPIKit {

void ThemePreference::checkAccepted(std::string_view preference) {
    if (std::ranges::find(accepted, preference) == accepted.end()) throw KeloError::rejected(400, "invalid_preference");
}

} // namespace KeloAPIKit
