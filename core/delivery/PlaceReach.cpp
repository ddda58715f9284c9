#include "core/delivery/PlaceReach.hpp"

#include "core/delivery/FolderWalk.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

using Drive = PlacementRecord::Drive;

// The folder a mount of `id` is on, from the kernel's own table; "\040" and the like undone.
std::string mountFolder(std::uint64_t id) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::uint64_t mountId = 0, parent = 0;
        std::string numbers, root, folder;
        if (!(fields >> mountId >> parent >> numbers >> root >> folder) || mountId != id) continue;
        std::string plain;
        for (std::size_t i = 0; i < folder.size(); ++i) {
            if (folder[i] == '\\' && i + 3 < folder.size()) {
                plain += static_cast<char>(std::stoi(folder.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                plain += folder[i];
            }
        }
        return plain;
    }
    return {};
}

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
        return folder ? PlaceReach::driveAt(folder->get()) : std::nullopt;
    };
    const auto onRecordedDrive = [&](const Support::FileDescriptor* folder) {
        const auto now = driveNow(folder);
        return record.drive && now && PlaceReach::sameDrive(*record.drive, *now);
    };
    const std::string notThere = "its drive is not there, or not the one the delivery went to";
    if (reached.depth == depth) {
        // An empty mount folder opens as well as the drive's top: the place must be on its drive.
        if (record.driveDepth == depth && record.drive && !onRecordedDrive(reached.folder.get())) {
            reach.why = notThere;
            return reach;
        }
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
    if (!onRecordedDrive(nearest.get())) {
        reach.why = record.drive ? notThere : "it is missing, and Tessaly's record does not say which drive it was on";
        return reach;
    }
    if (!ownLevel) {
        reach.why = "a folder above it was moved or removed";
        return reach;
    }
    reach.kind = PlaceReach::Kind::gone;
    return reach;
}

} // namespace

std::optional<Drive> PlaceReach::driveAt(int folder) {
    struct stat facts {};
    if (::fstat(folder, &facts) != 0) return std::nullopt;
    Drive drive{fmt::format("{}:{}", major(facts.st_dev), minor(facts.st_dev))};
    struct statfs system {};
    if (::fstatfs(folder, &system) == 0) {
        int id[2];
        static_assert(sizeof id == sizeof system.f_fsid);
        std::memcpy(id, &system.f_fsid, sizeof id);
        if (id[0] != 0 || id[1] != 0)
            drive.fileSystem = fmt::format("{:x}:{:08x}{:08x}", static_cast<unsigned long>(system.f_type),
                                           static_cast<unsigned>(id[0]), static_cast<unsigned>(id[1]));
    }
    struct statx mount {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &mount) == 0 && (mount.stx_mask & STATX_MNT_ID))
        drive.mount = mountFolder(mount.stx_mnt_id);
    return drive;
}

bool PlaceReach::sameDrive(const Drive& then, const Drive& now) {
    return then.mount == now.mount &&
           (then.device == now.device || (!then.fileSystem.empty() && then.fileSystem == now.fileSystem));
}

std::optional<PlaceReach::Found> PlaceReach::driveOf(const fs::path& root, const std::vector<std::string>& levels) {
    Walk reached = walk(root, levels);
    const auto folder = reached.depth >= 0 ? std::move(reached.folder) : nearestAbove(root);
    if (!folder) return std::nullopt;
    const auto drive = driveAt(folder->get());
    if (!drive) return std::nullopt;
    return Found{*drive, reached.depth};
}

PlaceReach PlaceReach::of(const PlacementRecord& record, std::chrono::milliseconds wait) {
    // Shared with the looking thread, which may outlive this call when the place does not answer.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<PlaceReach> reach;
        bool abandoned = false;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread([shared, record] {
        PlaceReach found = look(record);
        std::scoped_lock lock(shared->mutex);
        // Given up on: what it opened closes here.
        if (!shared->abandoned) shared->reach = std::move(found);
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    if (shared->done.wait_for(lock, wait, [&] { return shared->reach.has_value(); })) return std::move(*shared->reach);
    shared->abandoned = true;
    PlaceReach silent;
    silent.why = fmt::format("it did not answer within {} seconds", wait.count() / 1000.0);
    return silent;
}

} // namespace TessalyCore
