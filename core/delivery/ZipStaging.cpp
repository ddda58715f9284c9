#include "core/delivery/ZipStaging.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/TemporaryName.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

/// An exclusive lock on the folder `name` in `parent`, or -1 when it is held or no folder of this
/// user's.
int lockFolder(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat facts {};
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &facts) == 0 && facts.st_uid == ::geteuid())
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

/// True while `folder` is still the folder `fd` was opened on: a clean-up may have removed it
/// between making it and locking it.
bool stillThere(int fd, int parent, const std::string& name) { return FolderWalk::stillNamed(fd, parent, name); }

} // namespace

Support::StateFolder ZipStaging::parent() {
    return Support::StateFolder::ofUser(Support::StateFolder::appName) / "staging";
}

ZipStaging::ZipStaging() {
    const Support::StateFolder where = parent();
    std::optional<Support::FileDescriptor> folder;
    try {
        folder.emplace(where.open());
    } catch (const Support::SupportError& error) {
        throw DeliveryError::fileSystem(error.description());
    }
    const fs::path path = where.path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = Support::TemporaryName::make("staging");
        if (::mkdirat(folder->get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            throw DeliveryError::cannot("create a folder in", path, errno);
        }
        // A clean-up may take the new folder before it is locked: then make another.
        if (const int fd = lockFolder(folder->get(), name); fd >= 0 && stillThere(fd, folder->get(), name)) {
            path_ = path / name;
            lock_ = fd;
            return;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    throw DeliveryError::fileSystem(fmt::format("cannot create a folder in '{}'", path.string()));
}

ZipStaging::~ZipStaging() {
    std::error_code ignored;
    if (lock_ >= 0 && stillThere(lock_, AT_FDCWD, path_.string())) fs::remove_all(path_, ignored);
    if (lock_ >= 0) ::close(lock_);
}

std::size_t ZipStaging::removeLeftovers() {
    std::size_t removed = 0;
    const auto sweep = [&removed](int folder, const fs::path& path) {
        for (const std::string& name : Support::FileDescriptor::namesIn(folder)) {
            // Its own staging folders, in a folder no one else may enter (earlier versions' by
            // their prefix).
            if (!name.starts_with(prefix) && !Support::TemporaryName::isOurs(name, "staging")) continue;
            const int held = lockFolder(folder, name);
            if (held < 0) continue; // a delivery is using it, or it is no folder of ours
            std::error_code ignored;
            if (stillThere(held, folder, name) && fs::remove_all(path / name, ignored) > 0) ++removed;
            ::close(held);
        }
    };
    try {
        const Support::StateFolder where = parent();
        const Support::FileDescriptor folder = where.open();
        sweep(folder.get(), where.path());
    } catch (const Support::SupportError&) {
    }
    // Where earlier versions staged: swept only where it is there and this user's own, never made.
    const char* base = std::getenv("TMPDIR");
    const fs::path earlier = fs::path(base && *base ? base : "/tmp") / fmt::format("tessaly-{}", ::geteuid());
    const Support::FileDescriptor old(::open(earlier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat facts {};
    if (old.valid() && ::fstat(old.get(), &facts) == 0 && facts.st_uid == ::geteuid() && (facts.st_mode & 077) == 0)
        sweep(old.get(), earlier);
    return removed;
}

} // namespace TessalyCore
