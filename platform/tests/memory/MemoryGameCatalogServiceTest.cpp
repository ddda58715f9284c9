/*
 * Checks the fixed game catalogue served by the in-memory back end: one game with two releases,
 * compared field by field. The service is reached through the back end and not built directly, and
 * a fixture without a stored pair must be refused.
 */
#include "platform/memory/MemoryGameCatalogService.hpp"

#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryBackendFixture;

// Fills in the fields that both releases share, so that a test names only what differs. The values
// are given by position and must follow the field order of GameRelease. The download argument is
// the version with dashes, as in "0-1-1".
GameRelease expectedRelease(std::string version, std::int64_t size, std::string sha256,
                            std::optional<std::string> notes, std::string download, std::string published) {
    return GameRelease{"skerry",
                       "Skerry",
                       "macos-arm64",
                       std::move(version),
                       "14.0",
                       size,
                       std::move(sha256),
                       "app.kelo.games.skerry",
                       {"--fullscreen"},
                       std::move(notes),
                       "https://api.kelo.app/api/games/blob/memory-skerry-" + download,
                       "2026-09-20T21:00:00+00:00",
                       std::move(published)};
}

TEST(MemoryGameCatalogServiceTest, TheCatalogueHoldsTwoReleasesOfOneGame) {
    MemoryBackendFixture fixture;
    const std::shared_ptr<GameCatalogService> catalog = fixture.backend.gameCatalog();
    const GameRelease latest =
        expectedRelease("0.1.1", 38124544, "b7d41f0c9a2e5638f1c0d4b7a6e9382514c7b0a9d6e3f2185c4b7a0d9e6f3c21",
                        "Race mode and the city track.", "0-1-1", "2026-09-20T18:00:00+00:00");
    const GameRelease first =
        expectedRelease("0.1.0", 37998592, "1c0d4b7a6e9382514c7b0a9d6e3f2185c4b7a0d9e6f3c21b7d41f0c9a2e56380",
                        std::nullopt, "0-1-0", "2026-09-20T17:00:00+00:00");

    // games() gives only the latest release of the game, while releases() gives its full history,
    // newest first.
    EXPECT_EQ(catalog->games({}), (std::vector<GameRelease>{latest}));
    EXPECT_EQ(catalog->releases("skerry", {}), (std::vector<GameRelease>{latest, first}));
    EXPECT_EQ(latest.id(), "skerry|macos-arm64|0.1.1");
    // A slug has to match exactly: letter case counts, a trailing space is not trimmed, and an
    // empty slug does not stand for all games.
    for (const char* slug : {"Skerry", "SKERRY", "skerry ", ""}) {
        SCOPED_TRACE(slug);
        EXPECT_EQ(keloErrorOf([&] { catalog->releases(slug, {}); }), KeloError::rejected(404, "not_found"));
    }
}

TEST(MemoryGameCatalogServiceTest, TheCatalogueIsClosedWithoutAStoredPair) {
    MemoryBackendFixture fixture(MemorySeed::demo(), false);
    EXPECT_EQ(keloErrorOf([&] { fixture.backend.gameCatalog()->games({}); }), KeloError::unauthorized());
    // The slug is a real one, so the refusal comes from the credentials and not from the lookup.
    EXPECT_EQ(keloErrorOf([&] { fixture.backend.gameCatalog()->releases("skerry", {}); }), KeloError::unauthorized());
}

} // namespace
} // namespace KeloAPIKit
