#include "platform/foundation/KeloBackend.hpp"

#include "platform/fallbacks/UnavailableDeliveryService.hpp"
#include "platform/fallbacks/UnavailableStylesService.hpp"

namespace KeloAPIKit {

std::shared_ptr<DeliveryService> KeloBackend::delivery() const {
    return std::make_shared<UnavailableDeliveryService>();
}

std::shared_ptr<StylesService> KeloBackend::styles() const {
    return std::make_shared<UnavailableStylesService>();
}

} // namespace KeloAPIKit
