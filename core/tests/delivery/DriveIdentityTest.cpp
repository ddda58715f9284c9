#include "core/delivery/DriveIdentity.hpp"

#include "support/coding/RecordCoder.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace DriveIdentityTest {

using TessalyCore::DriveIdentity;
using RecordedDrive = DriveIdentity::Drive;

// A drive is told by what a copy of it does not share (its file system's UUID, a FAT or exFAT
// volume's serial) wherever the record names it, whatever device it comes back on; a backup or
// mirror mounted on its folder, of its kind, even on its very device, is another drive.
TEST(DriveIdentity, ADriveIsToldByWhatACopyOfItDoesNotShare) {
    const RecordedDrive card{"7:3", "65735546:", "/media/mira/CARD", "6B25-E99C"};
    const RecordedDrive disk{"8:17", "ef53:65d7d9e610e78061", "/media/mira/Mixes", "0f6a2c1e-51d2-4b7e-9b1f-3c8e4a9d2b10"};
    struct Case {
        const char* name;
        RecordedDrive then, now;
        bool same;
    };
    const Case cases[] = {
        {"as it was", card, card, true},
        {"mounted again on another device", card, {"7:5", "65735546:", "/media/mira/CARD", "6B25-E99C"}, true},
        {"a mirror of the card on its very device", card, {"7:3", "65735546:", "/media/mira/CARD", "0A0B-0C0D"}, false},
        {"a mirror of the card on another device", card, {"7:5", "65735546:", "/media/mira/CARD", "0A0B-0C0D"}, false},
        {"a card whose volume does not read now", card, {"7:3", "65735546:", "/media/mira/CARD", ""}, false},
        {"the empty mount folder", card, {"259:2", "ef53:65d7d9e610e78061", "/", "a1b2"}, false},
        {"the card on another folder", card, {"7:3", "65735546:", "/mnt", "6B25-E99C"}, false},
        {"another kind on the folder", card, {"7:3", "ef53:1", "/media/mira/CARD", "6B25-E99C"}, false},
        {"a mirror of the disk on its very device", disk,
         {"8:17", "ef53:1d2c3b4a59687766", "/media/mira/Mixes", "7d0e1f2a-0000-4c4c-8888-1234567890ab"}, false},
        // A block copy carries the very file system, its UUID with it: one drive to the system.
        {"a block copy of the disk on another device", disk,
         {"8:33", "ef53:65d7d9e610e78061", "/media/mira/Mixes", "0f6a2c1e-51d2-4b7e-9b1f-3c8e4a9d2b10"}, true},
        // Records of an earlier version name no volume: the file system's id where it had one
        // (an exFAT serial read from its boot sector where FUSE gave none), else the device.
        {"an earlier record: the serial on another device", {"7:3", "65735546:exfat-6b25e99c", "/m"},
         {"7:5", "65735546:exfat-6b25e99c", "/m", "6B25-E99C"}, true},
        {"an earlier record: a mirror on its device, by the id", {"8:17", "ef53:65d7d9e610e78061", "/m"},
         {"8:17", "ef53:1d2c3b4a59687766", "/m", "7d0e"}, false},
        {"an earlier record without an id: its device", {"7:3", "65735546:", "/m"}, {"7:3", "65735546:", "/m"}, true},
        {"an earlier record without an id: another device", {"7:3", "65735546:", "/m"}, {"7:5", "65735546:", "/m"},
         false},
        {"an earlier record naming no kind", {"7:3", "", "/m"}, {"7:3", "ef53:1", "/m"}, true},
        {"an earlier record naming no mount folder", {"7:3", "", ""}, {"7:3", "", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DriveIdentity::sameDrive(c.then, c.now), c.same);
    }
    EXPECT_EQ(DriveIdentity::named(card), "the file system 6B25-E99C");
    EXPECT_EQ(DriveIdentity::named({"8:17", "ef53:65d7d9e610e78061", "/m"}), "the file system with the id 65d7d9e610e78061");
    EXPECT_EQ(DriveIdentity::named({"0:52", "1021994:", "/m"}), "the drive on device 0:52");
}

// A share served through FUSE without a block device (sshfs, rclone) gives no UUID, no serial and
// no file system id, and the system numbers its device anew at every mount: it is told by the
// kind and the source its mount table lists, so a record made before the share was mounted again
// is carried out there; another share mounted on the folder is another drive. A record of the last
// version, which names only the device, reads and decides as it did.
TEST(DriveIdentity, AShareWithNothingOfItsOwnIsToldByItsMountAcrossMounts) {
    // /proc/self/mountinfo as the kernel writes it: a blank in a folder's name as "\040".
    const auto table = [](unsigned id, unsigned minor, const std::string& source) {
        return fmt::format("22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                           "{} 22 0:{} / /media/mira/Client\\040Share rw,nosuid,nodev,relatime shared:{} - "
                           "fuse.sshfs {} rw,user_id=1000,group_id=1000\n",
                           id, minor, id, source);
    };
    const auto none = [](const std::string&) { return std::string(); };
    const auto driveOn = [&](unsigned id, unsigned minor, const std::string& source) {
        DriveIdentity::Told told{0, minor, id, 0x65735546};
        return DriveIdentity::driveFrom(told, table(id, minor, source), none, none);
    };
    const RecordedDrive then = driveOn(40, 40, "mira@studio:/srv/deliveries");
    EXPECT_EQ(then.mount, "/media/mira/Client Share");
    EXPECT_EQ(then.source, "fuse.sshfs mira@studio:/srv/deliveries");
    EXPECT_EQ(then.device, "0:40");
    struct Case {
        const char* name;
        RecordedDrive then, now;
        bool same;
    };
    const Case cases[] = {
        {"the share mounted again on another device", then, driveOn(41, 41, "mira@studio:/srv/deliveries"), true},
        {"another share mounted on the folder", then, driveOn(41, 41, "mira@backup:/srv/deliveries"), false},
        {"another share on the very device number", then, driveOn(41, 40, "mira@backup:/srv/deliveries"), false},
        {"a record of the last version: its device", {"0:40", "65735546:", "/media/mira/Client Share"},
         driveOn(41, 40, "mira@studio:/srv/deliveries"), true},
        {"a record of the last version: another device", {"0:40", "65735546:", "/media/mira/Client Share"},
         driveOn(41, 41, "mira@studio:/srv/deliveries"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DriveIdentity::sameDrive(c.then, c.now), c.same);
    }
    EXPECT_EQ(DriveIdentity::named(then), "the mount of 'fuse.sshfs mira@studio:/srv/deliveries'");
    // A drive with an id of its own is told by it, as before: its source is not what tells it.
    DriveIdentity::Told disk{8, 17, 22, 0xef53, {0x65d7d9e6, 0x10e78061}};
    const RecordedDrive local = DriveIdentity::driveFrom(disk, table(40, 40, "x"), none, none);
    EXPECT_EQ(local.mount, "/");
    EXPECT_EQ(local.source, "");
    // A record of the last version reads, naming no source.
    const auto read = Support::RecordCoder::read<RecordedDrive>(
        nlohmann::json::parse(R"({"device":"0:40","fileSystem":"65735546:","mount":"/media/mira/Client Share"})"));
    EXPECT_EQ(read, (RecordedDrive{"0:40", "65735546:", "/media/mira/Client Share"}));
}

} // namespace DriveIdentityTest
