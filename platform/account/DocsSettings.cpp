#include "platform/account/DocsSettings.hpp"

#include "platform/account/AccountText.hpp"
#include "platform/foundation/KeloError.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

void DocsSettings::checkLocation(std::string_view location) {
    if (location.empty() || AccountText::holdsWhiteSpace(location)) throw KeloError::rejected(400, "invalid_location");
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::DocsSettings>;
