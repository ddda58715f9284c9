/*
 * Serves a fixed list of game releases, copied into each answer after the credential check. One
 * operation reduces the list to a single release per slug, the other filters it by slug. Both rely
 * on the order of the list, so a new release must be placed above the older ones of its game.
 */
#include "platform/memory/MemoryGameCatalogService.hpp"

#include "platform/foundation/KeloError.hpp"

#include <algorithm>
#include <map>

namespace KeloAPIKit {

namespace {

GameRelease release(std::string version, std::int64_t sizeBytes, std::string sha256,
                    std::optional<std::string> notes, std::string publishedAt) {
    const std::string slug = "skerry";
    GameRelease game;
    game.slug = slug;
    game.title = "Skerry";
    game.platform = "macos-arm64";
    game.minOS = "14.0";
    game.sizeBytes = sizeBytes;
    game.sha256 = std::move(sha256);
    game.bundleId = "app.kelo.games.skerry";
    game.launchArgs = {"--fullscreen"};
    game.notes = std::move(notes);
    // The blob name uses dashes for dots: version 0.1.1 gives a URL ending in memory-skerry-0-1-1.
    // The copy has to be taken before version is moved into the record below.
    std::string dashed = version;
    std::ranges::replace(dashed, '.', '-');
    game.downloadUrl = std::string(MemoryGameCatalogService::apiOrigin) + "/api/games/blob/memory-" + slug + "-" + dashed;
    game.version = std::move(version);
    game.expiresAt = "2026-09-20T21:00:00+00:00";
    game.publishedAt = std::move(publishedAt);
    return game;
}

} // namespace

MemoryGameCatalogService::MemoryGameCatalogService(std::shared_ptr<CredentialStore> credentials)
    : gate_(std::move(credentials)) {}

const std::vector<GameRelease>& MemoryGameCatalogService::catalogue() {
    static const std::vector<GameRelease> releases{
        release("0.1.1", 38124544, "b7d41f0c9a2e5638f1c0d4b7a6e9382514c7b0a9d6e3f2185c4b7a0d9e6f3c21",
                "Race mode and the city track.", "2026-09-20T18:00:00+00:00"),
        release("0.1.0", 37998592, "1c0d4b7a6e9382514c7b0a9d6e3f2185c4b7a0d9e6f3c21b7d41f0c9a2e56380", std::nullopt,
                "2026-09-20T17:00:00+00:00"),
    };
    return releases;
}

std::vector<GameRelease> MemoryGameCatalogService::games(std::stop_token) {
    gate_.check();
    // The catalogue lists each game newest first, so the first seen of a slug is its latest.
    std::map<std::string, GameRelease> latest;
    // try_emplace leaves an existing entry alone, so 0.1.1 stays and 0.1.0 is passed over; plain
    // assignment would end with the oldest release.
    for (const GameRelease& game : catalogue()) latest.try_emplace(game.slug, game);
    std::vector<GameRelease> answer;
    // The map yields slugs in ascending order. Its entries are copies, so moving out of them
    // leaves the catalogue intact.
    for (auto& [slug, game] : latest) answer.push_back(std::move(game));
    return answer;
}

std::vector<GameRelease> MemoryGameCatalogService::releases(const std::string& slug, std::stop_token) {
    gate_.check();
    std::vector<GameRelease> answer;
    std::ranges::copy_if(catalogue(), std::back_inserter(answer),
                         [&](const GameRelease& game) { return game.slug == slug; });
    if (answer.empty()) throw KeloError::rejected(404, "not_found");
    return answer;
}

} // namespace KeloAPIKit
