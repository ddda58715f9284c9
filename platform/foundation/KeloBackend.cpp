/*
 * Gives the account, delivery and styles getters default bodies, so a derived back end may leave
 * them out; each call allocates its own object, so callers must not rely on getting the same
 * pointer twice.
 */
#include "platform/foundation/KeloBackend.hpp"

#include "platform/fallbacks/UnavailableAccountService.hpp"
#include "platform/fallbacks/UnavailableDeliveryService.hpp"
#include "platform/fallbacks/UnavailableStylesService.hpp"

namespace KeloAPIKit {

std::shared_ptr<AccountService> KeloBackend::account() const {
    return std::make_shared<UnavailableAccountService>();
}

std::shared_ptr<DeliveryService> KeloBackend::delivery() const {
    return std::make_shared<UnavailableDeliveryService>();
}

std::shared_ptr<StylesService> KeloBackend::styles() const {
    return std::make_shared<UnavailableStylesService>();
}

} // namespace KeloAPIKit
