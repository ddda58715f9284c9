#include "core/delivery/PlaceReach.hpp"

#include "core/delivery/DriveIdentity.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "support/concurrency/BoundedWork.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// How far the walk from the root down the levels got: the deepest folder open (at `depth`, -1
// for none) and why the next did not open.
struct Walk {
    int depth = -1;
    int error = 0;
    std::unique_ptr<Support::FileDescriptor> folder{};
};

Walk walk(const fs::path& root, const std::vector<std::string>& levels) {
    Walk reached;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reached.error = errno;
        return reached;
    }
    reached.depth = 0;
    for (const auto& level : levels) {
        const int next = FolderWalk::openFolder(fd, level);
        if (next < 0) {
            reached.error = errno;
            break;
        }
        ::close(fd);
        fd = next;
        ++reached.depth;
    }
    reached.folder = std::make_unique<Support::FileDescriptor>(fd);
    return reached;
}

// The nearest folder above `root` that opens.
std::unique_ptr<Support::FileDescriptor> nearestAbove(const fs::path& root) {
    for (fs::path at = root.parent_path(); !at.empty(); at = at.parent_path()) {
        const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) return std::make_unique<Support::FileDescriptor>(fd);
        if (at == at.parent_path()) break;
    }
    return nullptr;
}

std::string reason(int error) {
    if (error == ELOOP) return "a folder on its way is a link now";
    return std::strerror(error);
}

// The judgement itself, on the looking thread.
PlaceReach look(const PlacementRecord& record) {
    PlaceReach reach;
    const auto& levels = record.levels;
    const auto depth = static_cast<std::int64_t>(levels.size());
    Walk reached = walk(record.root, levels);
    const auto driveNow = [](const Support::FileDescriptor* folder) {
        return folder ? DriveIdentity::driveAt(folder->get()) : std::nullopt;
    };
    const std::string notThere = "its drive is not there, or not the one the delivery went to";
    // False where the folder is not on the recorded drive, `reach` then saying so: on no drive
    // mounted where that one was (an empty mount folder is on the drive above it), or on another
    // drive mounted there (a backup or mirror of it, or another drive of its kind).
    const auto onRecordedDrive = [&](const Support::FileDescriptor* folder) {
        const auto now = driveNow(folder);
        if (record.drive && now && DriveIdentity::sameDrive(*record.drive, *now)) return true;
        if (record.drive && now && !record.drive->mount.empty() && now->mount == record.drive->mount) {
            reach.kind = PlaceReach::Kind::elsewhere;
            reach.why = fmt::format("'{}' is not on the drive the delivery went to: the drive mounted at '{}' is {} "
                                    "now, and the delivery went to {}",
                                    record.place, now->mount, DriveIdentity::named(*now),
                                    DriveIdentity::named(*record.drive));
        } else {
            reach.why = record.drive ? notThere
                                     : "it is missing, and Tessaly's record does not say which drive it was on";
        }
        return false;
    };
    if (reached.depth == depth) {
        // A place that opens is acted on only on the drive its delivery went to: an empty mount
        // folder opens as well as the drive's top, and a copy of the drive holds a copy of it. A
        // record of an earlier version that names no drive is taken on what the place holds.
        if (record.drive && !onRecordedDrive(reached.folder.get())) return reach;
        reach.kind = PlaceReach::Kind::open;
        reach.place = std::move(reached.folder);
        return reach;
    }
    if (reached.error != ENOENT) {
        reach.why = reason(reached.error);
        return reach;
    }
    // Missing is gone only for the place itself, or a level its delivery made, on its drive.
    const bool ownLevel = reached.depth >= record.driveDepth ||
                          (reached.depth == depth - 1 && record.driveDepth == depth && !record.madePlace);
    const auto nearest = reached.depth >= 0 ? std::move(reached.folder) : nearestAbove(record.root);
    if (!onRecordedDrive(nearest.get())) return reach;
    if (!ownLevel) {
        reach.why = "a folder above it was moved or removed";
        reach.moved = true;
        return reach;
    }
    reach.kind = PlaceReach::Kind::gone;
    return reach;
}

} // namespace

std::optional<PlaceReach::Found> PlaceReach::driveOf(const fs::path& root, const std::vector<std::string>& levels) {
    Walk reached = walk(root, levels);
    const auto folder = reached.depth >= 0 ? std::move(reached.folder) : nearestAbove(root);
    if (!folder) return std::nullopt;
    const auto drive = DriveIdentity::driveAt(folder->get());
    if (!drive) return std::nullopt;
    return Found{*drive, reached.depth};
}

PlaceReach PlaceReach::now(const PlacementRecord& record) {
    return look(record);
}

PlaceReach PlaceReach::of(const PlacementRecord& record, std::chrono::milliseconds wait) {
    // A look given up on ends on its own when the share answers, or with the process; what it
    // opened closes there.
    if (auto reach = Support::BoundedWork::run<PlaceReach>(wait, [record] { return look(record); }))
        return std::move(*reach);
    PlaceReach silent;
    silent.why = fmt::format("it did not answer within {} seconds", wait.count() / 1000.0);
    return silent;
}

} // namespace TessalyCore
