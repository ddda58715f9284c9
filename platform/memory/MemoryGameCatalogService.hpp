#pragma once

#include "platform/collaboration/GameRelease.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/services/GameCatalogService.hpp"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The game catalogue of the in-memory back end: a fixed demo catalogue of two releases of one
/// game, the same for every back end and never changed. Every call passes the gate
/// (KeloError::unauthorized without a stored pair). Any thread.
class MemoryGameCatalogService final : public GameCatalogService {
public:
    explicit MemoryGameCatalogService(std::shared_ptr<CredentialStore> credentials);

    /// Where the demo downloads are served from.
    static constexpr std::string_view apiOrigin = "https://api.kelo.app";

    /// The first-listed (newest) release of each game, by slug.
    std::vector<GameRelease> games(std::stop_token stop = {}) override;
    /// Every release of the game with exactly this slug, newest first; (404, "not_found") for none.
    std::vector<GameRelease> releases(const std::string& slug, std::stop_token stop = {}) override;

    /// The whole catalogue, each game's releases newest first; made once.
    static const std::vector<GameRelease>& catalogue();

private:
    MemoryGate gate_;
};

} // namespace KeloAPIKit
