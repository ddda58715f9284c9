#pragma once

#include "core/delivery/PlacementRecord.hpp"
#include "support/files/FileDescriptor.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Whether the place a record names can be reached now, told apart from gone: a place that opens
/// is the record's only on the drive the record was made on, and a place that does not open is
/// gone only where the nearest folder that opens is on that drive and the place (or a level the
/// delivery made) is not in it, the drive told as DriveIdentity tells it. A drive away, an empty
/// mount folder, a share that does not answer, a level above the place moved or made a link: the
/// place cannot be reached, and its record stays. The look runs on a thread of its own and is
/// given up after `wait`, so a share that never answers holds no one back; a look given up ends on
/// its own when the share answers, or with the process.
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
    /// of(), on the caller's thread and without a wait of its own: it blocks as long as the place
    /// does, for a caller that bounds all its work on the place at once. Never throws.
    static PlaceReach now(const PlacementRecord& record);

    /// The drive of the deepest folder that opens on the way from `root` down `levels`, and its
    /// depth (0 the root, -1 a folder above it), for a record about to be written. nullopt where
    /// not even a folder above the root opens. Reads only.
    struct Found {
        PlacementRecord::Drive drive;
        std::int64_t depth = 0;
    };
    static std::optional<Found> driveOf(const std::filesystem::path& root, const std::vector<std::string>& levels);

    /// How long a start waits for a place before it goes on without it.
    static constexpr std::chrono::milliseconds startWait{10000};
};

} // namespace TessalyCore
