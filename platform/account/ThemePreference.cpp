#include "platform/account/ThemePreference.hpp"

#include "platform/foundation/KeloError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <algorithm>

namespace KeloAPIKit {

void ThemePreference::checkAccepted(std::string_view preference) {
    if (std::ranges::find(accepted, preference) == accepted.end()) throw KeloError::rejected(400, "invalid_preference");
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::ThemePreference>;
