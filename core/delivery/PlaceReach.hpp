#pragma once

#include "core/delivery/PlacementRecord.hpp"
#include "support/files/FileDescriptor.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyCore {

/// Whether the place a record names can be reached now, told apart from gone: a place that opens
/// is the record's only on the drive the record was made on, and a place that does not open is
/// gone only where the nearest folder that opens is on that drive and the place (or a level the
/// delivery made) is not in it. A drive is told by what a copy does not share where the system
/// gives it (its file system's UUID, a FAT, exFAT or NTFS volume's serial), else by its file
/// system's id or device, and by the folder it is mounted on. A drive away, an empty mount
/// folder, a share that does not answer, a level above the place moved or made a link: the place
/// cannot be reached, and its record stays. The look runs on a thread of its own and is given up
/// after `wait`, so a share that never answers holds no one back; a look given up ends on its own
/// when the share answers, or with the process.
struct PlaceReach {
    enum class Kind {
        open, ///< the place, open as its delivery opened it
        gone, ///< proven gone from a drive that is there
        away, ///< cannot be reached now: `why`
        elsewhere, ///< another drive is mounted where its drive was (a copy of it, or another): `why`
    };
    Kind kind = Kind::away;
    std::unique_ptr<Support::FileDescriptor> place{}; ///< open for Kind::open
    std::string why{};               ///< for Kind::away and Kind::elsewhere, what the engineer reads
    /// For Kind::away: its drive is there, but a folder above the place on it is not, moved or
    /// removed by hand; the engineer's to put back, or to forget the record of.
    bool moved = false;

    /// Looks at the place of `record`: the root followed, each level below it never through a link.
    /// Never throws.
    static PlaceReach of(const PlacementRecord& record, std::chrono::milliseconds wait);

    /// The drive of the deepest folder that opens on the way from `root` down `levels`, and its
    /// depth (0 the root, -1 a folder above it), for a record about to be written. nullopt where
    /// not even a folder above the root opens. Reads only.
    struct Found {
        PlacementRecord::Drive drive;
        std::int64_t depth = 0;
    };
    static std::optional<Found> driveOf(const std::filesystem::path& root, const std::vector<std::string>& levels);

    /// The drive of the folder open as `folder`; nullopt where it cannot be told. Never throws.
    static std::optional<PlacementRecord::Drive> driveAt(int folder);
    /// What the system told of a folder's drive: its device, the id of its mount, and its file
    /// system's kind and id as statfs gives them (none where it did not answer).
    struct Told {
        unsigned major = 0, minor = 0;
        std::optional<std::uint64_t> mount{};
        std::optional<std::uint64_t> kind{};
        int id[2] = {0, 0};
    };
    /// Reads what a drive's mount source names (its volume's UUID, or its FAT, exFAT or NTFS serial).
    using Reader = std::function<std::string(const std::string& source)>;
    /// The drive `told` names, its mount found in `table` (the text of /proc/self/mountinfo), its
    /// volume read by `volume` and, where its file system gives no id, its serial by `serial`. A
    /// drive none of these tells (a FUSE or network share) is named by its mount's kind and source.
    static PlacementRecord::Drive driveFrom(const Told& told, std::string_view table, const Reader& volume,
                                            const Reader& serial);
    /// True when `now` is the drive `then` was: of its kind, on the same mount folder, with the
    /// same volume where `then` names one (whatever its device: a card mounted again comes back on
    /// another), else the same file system id (a FAT, exFAT or NTFS volume's serial where the
    /// system gives none), else the same mount source (a FUSE or network share, whose device
    /// number changes at every mount), else (a record of an earlier version) the same device. Two drives the system tells apart by none of
    /// these (a block copy of a drive shares its UUID) are one to it.
    static bool sameDrive(const PlacementRecord::Drive& then, const PlacementRecord::Drive& now);
    /// How the words name `drive`: by its volume, its file system's id, its mount's source or its
    /// device.
    static std::string named(const PlacementRecord::Drive& drive);

    /// How long a start waits for a place before it goes on without it.
    static constexpr std::chrono::milliseconds startWait{10000};
};

} // namespace TessalyCore
