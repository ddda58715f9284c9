#pragma once

#include "platform/services/GameCatalogService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// GameCatalogService over the platform's HTTP API through the back end's client.
class LiveGameCatalogService final : public LiveService<GameCatalogService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
