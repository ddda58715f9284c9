#pragma once

#include "platform/collaboration/GameRelease.hpp"

#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The platform's game catalogue: every game (one release each) and the releases of one game.
/// Held as std::shared_ptr; any thread, concurrently. Every call blocks and throws KeloError.
class GameCatalogService {
public:
    virtual ~GameCatalogService() = default;

    virtual std::vector<GameRelease> games(std::stop_token stop) = 0;
    virtual std::vector<GameRelease> releases(const std::string& slug, std::stop_token stop) = 0;
};

} // namespace KeloAPIKit
