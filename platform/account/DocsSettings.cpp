#include "platform/account/DocsSettings.hpp"

#include "platform/account/AccountText.hpp"
#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

void DocsSettings::checkLocation(std::string_view location) {
    if (location.empty() || AccountText::holdsWhiteSpace(location)) throw KeloError::rejected(400, "invalid_location");
}

} // namespace KeloAPIKit
