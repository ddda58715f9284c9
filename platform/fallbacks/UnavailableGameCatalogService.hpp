#pragma once

#include "platform/services/GameCatalogService.hpp"

namespace KeloAPIKit {

/// The game catalogue service for a back end without it. It offers no call yet, so there is nothing
/// to refuse. Stateless; any thread.
class UnavailableGameCatalogService final : public GameCatalogService {};

} // namespace KeloAPIKit
