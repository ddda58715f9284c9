/*
 * Normalizes before it validates, so the name that passes the check is exactly the one returned to
 * the caller.
 */
#include "platform/services/DomainsService.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

std::string DomainsService::acceptedName(std::string_view typed) {
    std::string name = KeloDomain::normalizedName(typed);
    if (!KeloDomain::isValidName(name)) throw KeloError::rejected(400, "invalid_domain");
    return name;
}

} // namespace KeloAPIKit
