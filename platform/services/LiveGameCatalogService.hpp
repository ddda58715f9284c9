#pragma once

#include "platform/foundation/LiveService.hpp"
#include "platform/services/GameCatalogService.hpp"

namespace KeloAPIKit {

/// GameCatalogService over the platform's HTTP API through the back end's client: one
/// authorised GET per call; every failure is the client's KeloError, unchanged.
class LiveGameCatalogService final : public LiveService<GameCatalogService> {
public:
    using LiveService::LiveService;

    std::vector<GameRelease> games(std::stop_token stop) override;
    std::vector<GameRelease> releases(const std::string& slug, std::stop_token stop) override;
};

} // namespace KeloAPIKit
