/*
 * Fetches the game catalogue, or the releases of one game chosen by its slug, and returns the list
 * inside the answer's envelope.
 */
#include "platform/services/LiveGameCatalogService.hpp"

#include "platform/foundation/LiveRoutes.hpp"

namespace KeloAPIKit {

std::vector<GameRelease> LiveGameCatalogService::games(std::stop_token stop) {
    return client_->get<GamesCatalogResponse>("/api/games", {}, stop).games;
}

std::vector<GameRelease> LiveGameCatalogService::releases(const std::string& slug, std::stop_token stop) {
    return client_->get<GameReleasesResponse>(resourcePath("/api/games/", slug, "/releases"), {}, stop).releases;
}

} // namespace KeloAPIKit
