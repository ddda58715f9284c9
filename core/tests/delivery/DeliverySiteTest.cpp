/*
 * Checks how a run and a destination become a site: the root, the place in it, the names to fall
 * back on beside it and, for an archive, its top folder. A table pairs each site, built by `of` or
 * `ofArchive`, with the expected values, and one loop compares them. Paths are only compared here,
 * so the test itself creates none of them.
 */
#include "core/delivery/DeliverySite.hpp"

#include "core/sheet/Naming.hpp"
#include "core/testing/PrintFixtures.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace DeliverySiteTest {

using namespace TessalyCore;
using namespace TessalyCoreTest;

// Each destination names its place and the names Keep Both gives beside it: the run's start time,
// then its id's first characters too, or the id alone for a run without a time; a name cut so
// that what tells the run apart (and an archive's extension) always fits.
TEST(DeliverySite, EachDestinationNamesItsPlaceAndTheNamesBesideIt) {
    const PrintRun run = sampleRun();
    // With the start time blank, only the id is left to tell the run apart, so one name beside is
    // expected, not two.
    PrintRun untimed = run;
    untimed.startedAt = "";
    const auto x = [](std::size_t count) { return std::string(count, 'x'); };
    const std::size_t longest = Naming::maxNameBytes;
    struct Case {
        const char* name;
        std::optional<DeliverySite> site;
        fs::path root, place;
        std::vector<fs::path> beside;
        // Empty for a folder; the loop also reads it as whether the site is an archive.
        std::string top;
    };
    // The cuts count bytes: " 09.20" takes 6 and " 6F1C2A9E" 9 more, hence 6 and 15; ".zip" adds
    // 4, hence 10 and 19.
    const Case cases[] = {
        {"folder", DeliverySite::of(run, DeliveryDestination::folder("/Out/", "Mixes"), {}), "/Out", "/Out/Mixes",
         {"/Out/Mixes 09.20", "/Out/Mixes 09.20 6F1C2A9E"}, ""},
        {"folder of a run without a start time", DeliverySite::of(untimed, DeliveryDestination::folder("/Out", "Mixes"), {}),
         "/Out", "/Out/Mixes", {"/Out/Mixes 6F1C2A9E"}, ""},
        {"folder name at the longest", DeliverySite::of(run, DeliveryDestination::folder("/Out", x(longest)), {}), "/Out",
         "/Out/" + x(longest), {"/Out/" + x(longest - 6) + " 09.20", "/Out/" + x(longest - 15) + " 09.20 6F1C2A9E"}, ""},
        {"zip", DeliverySite::of(run, DeliveryDestination::zip("/Zips"), {}), "/Zips",
         "/Zips/Night Drive - 2026-03-14.zip",
         {"/Zips/Night Drive - 2026-03-14 09.20.zip", "/Zips/Night Drive - 2026-03-14 09.20 6F1C2A9E.zip"},
         "Night Drive"},
        {"archive of its own name", DeliverySite::ofArchive(run, "/Out/delivery.zip"), "/Out", "/Out/delivery.zip",
         {"/Out/delivery 09.20.zip", "/Out/delivery 09.20 6F1C2A9E.zip"}, "Night Drive"},
        {"archive name at the longest", DeliverySite::ofArchive(run, "/Out/" + x(longest - 4) + ".zip"), "/Out",
         "/Out/" + x(longest - 4) + ".zip",
         {"/Out/" + x(longest - 10) + " 09.20.zip", "/Out/" + x(longest - 19) + " 09.20 6F1C2A9E.zip"}, "Night Drive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the test here, since the lines below dereference the optional.
        ASSERT_TRUE(c.site);
        // Paths compare by element, so "/Out/" must have lost its trailing slash to equal "/Out".
        EXPECT_EQ(c.site->root, c.root);
        EXPECT_EQ(c.site->place, c.place);
        // Order counts: the shorter name comes first.
        EXPECT_EQ(c.site->beside, c.beside);
        EXPECT_EQ(c.site->archive, !c.top.empty());
        EXPECT_EQ(c.site->top, c.top);
    }
    EXPECT_FALSE(DeliverySite::of(run, DeliveryDestination::cloud(), {}));
}

} // namespace DeliverySiteTest
