#include "platform/foundation/KeloBackend.hpp"

#include "platform/fallbacks/UnavailableAccountService.hpp"
#include "platform/fallbacks/UnavailableDeliveryService.hpp"
#include "platform/fallbacks/UnavailableDomainsService.hpp"
#include "platform/fallbacks/UnavailableFoldersService.hpp"
#include "platform/fallbacks/UnavailableGameCatalogService.hpp"
#include "platform/fallbacks/UnavailablePostsService.hpp"
#include "platform/fallbacks/UnavailablePresentationsService.hpp"
#include "platform/fallbacks/UnavailableSitesService.hpp"
#include "platform/fallbacks/UnavailableStylesService.hpp"

namespace KeloAPIKit {

std::shared_ptr<AccountService> KeloBackend::account() const {
    return std::make_shared<UnavailableAccountService>();
}

std::shared_ptr<DomainsService> KeloBackend::domains() const {
    return std::make_shared<UnavailableDomainsService>();
}

std::shared_ptr<SitesService> KeloBackend::sites() const {
    return std::make_shared<UnavailableSitesService>();
}

std::shared_ptr<GameCatalogService> KeloBackend::gameCatalog() const {
    return std::make_shared<UnavailableGameCatalogService>();
}

std::shared_ptr<PostsService> KeloBackend::posts() const {
    return std::make_shared<UnavailablePostsService>();
}

std::shared_ptr<DeliveryService> KeloBackend::delivery() const {
    return std::make_shared<UnavailableDeliveryService>();
}

std::shared_ptr<FoldersService> KeloBackend::folders() const {
    return std::make_shared<UnavailableFoldersService>();
}

std::shared_ptr<PresentationsService> KeloBackend::presentations() const {
    return std::make_shared<UnavailablePresentationsService>();
}

std::shared_ptr<StylesService> KeloBackend::styles() const {
    return std::make_shared<UnavailableStylesService>();
}

} // namespace KeloAPIKit
