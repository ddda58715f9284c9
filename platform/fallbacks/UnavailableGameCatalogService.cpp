/*
 * Both queries throw what serviceUnavailable() builds instead of returning an empty vector, which
 * would read as a catalogue without games.
 */
#include "platform/fallbacks/UnavailableGameCatalogService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

std::vector<GameRelease> UnavailableGameCatalogService::games(std::stop_token) { throw serviceUnavailable(); }

std::vector<GameRelease> UnavailableGameCatalogService::releases(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

} // namespace KeloAPIKit
