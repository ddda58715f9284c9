/*
 * Checks the two reads of the game catalogue, the full list and the releases of one slug, by route
 * and by the ids built from the decoded releases.
 */
#include "platform/services/LiveGameCatalogService.hpp"
#include "platform/testing/RouteTable.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

// An id joins slug, platform and version with bars, so a missing part leaves its place empty.
std::string slugs(const std::vector<GameRelease>& releases) {
    std::string text;
    for (const GameRelease& release : releases)
        text += release.id() + ",";
    return text;
}

// The first size is 2^53 + 1, which a double cannot hold exactly; the row shows that it decodes,
// not its value, as the id leaves it out. The second release has a slug alone and still decodes,
// giving "deep tide||".
TEST(LiveGameCatalogServiceTest, SendsEachCallAsItsOneRoute) {
    KeloAPIKitTest::expectRoutes({
        {"the catalogue",
         [](auto& p) { return slugs(LiveGameCatalogService(p.client).games({})); },
         "GET",
         "/api/games",
         {},
         std::nullopt,
         R"({"games":[{"slug":"tide","platform":"macos","version":"1.2","size_bytes":9007199254740993}]})",
         "tide|macos|1.2,"},
        {"the releases of a slug with a space",
         [](auto& p) { return slugs(LiveGameCatalogService(p.client).releases("deep tide", {})); },
         "GET",
         "/api/games/deep%20tide/releases",
         {},
         std::nullopt,
         R"({"releases":[{"slug":"deep tide","platform":"linux","version":"2"},{"slug":"deep tide"}]})",
         "deep tide|linux|2,deep tide||,"},
    });
}

} // namespace
} // namespace KeloAPIKit
