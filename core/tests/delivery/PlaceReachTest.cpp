#include "core/delivery/PlaceReach.hpp"

#include <gtest/gtest.h>

namespace PlaceReachTest {

using TessalyCore::PlaceReach;
using RecordedDrive = TessalyCore::PlacementRecord::Drive;

// A drive told by its device, its file system's id, or (for a place that opens) by the folder it
// is mounted on: a card mounted again comes back on another device number, an empty mount folder
// is on the drive above it.
TEST(PlaceReach, ADriveIsToldByItsDeviceOrIdAndAnOpenPlaceByItsMount) {
    const RecordedDrive card{"7:3", "65735546:exfat-6b25e99c", "/media/mira/CARD"};
    struct Case {
        const char* name;
        RecordedDrive now;
        bool same;
        bool mounted;
    };
    const Case cases[] = {
        {"as it was", card, true, true},
        {"mounted again on another device", {"7:5", "65735546:exfat-6b25e99c", "/media/mira/CARD"}, true, true},
        {"another card of the kind on the folder", {"7:5", "65735546:exfat-0a0b0c0d", "/media/mira/CARD"}, false,
         true},
        {"a card whose serial does not read", {"7:5", "65735546:", "/media/mira/CARD"}, false, true},
        {"the empty mount folder", {"259:2", "ef53:65d7d9e610e78061", "/"}, false, false},
        {"the same device on another folder", {"7:3", "65735546:exfat-6b25e99c", "/mnt"}, false, false},
        {"another kind on the folder", {"7:5", "ef53:65d7d9e610e78061", "/media/mira/CARD"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceReach::sameDrive(card, c.now), c.same);
        EXPECT_EQ(PlaceReach::sameMount(card, c.now), c.mounted);
    }
    // No id on either side proves nothing but the device; a record of an earlier version names no
    // kind, and its mount folder alone tells an open place.
    EXPECT_FALSE(PlaceReach::sameDrive({"7:3", "65735546:", "/m"}, {"7:5", "65735546:", "/m"}));
    EXPECT_TRUE(PlaceReach::sameMount({"7:3", "", "/m"}, {"7:5", "ef53:1", "/m"}));
    EXPECT_FALSE(PlaceReach::sameMount({"7:3", "", ""}, {"7:3", "", ""}));
}

} // namespace PlaceReachTest
