#pragma once

#include "platform/services/GameCatalogService.hpp"

namespace KeloAPIKit {

/// The game catalogue for a back end without it: every call is refused as unavailable and
/// nothing is sent. Stateless; any thread.
class UnavailableGameCatalogService final : public GameCatalogService {
public:
    std::vector<GameRelease> games(std::stop_token stop) override;
    std::vector<GameRelease> releases(const std::string& slug, std::stop_token stop) override;
};

} // namespace KeloAPIKit
