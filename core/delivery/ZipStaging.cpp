#include "core/delivery/ZipStaging.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/TemporaryName.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

/// An exclusive lock on the folder, or -1 when it is held or no folder of this user's.
int lockFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat facts {};
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &facts) == 0 && facts.st_uid == ::geteuid())
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

/// True while `folder` is still the folder `fd` was opened on: a clean-up may have removed it
/// between making it and locking it.
bool stillThere(int fd, const fs::path& folder) { return FolderWalk::stillNamed(fd, AT_FDCWD, folder.string()); }

} // namespace

ZipStaging::ZipStaging() {
    fs::path parent;
    try {
        parent = Support::userTemporaryFolder();
    } catch (const Support::SupportError& error) {
        throw DeliveryError::fileSystem(error.description());
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = parent / Support::TemporaryName::make("staging");
        if (::mkdir(folder.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            throw DeliveryError::cannot("create a folder in", parent, errno);
        }
        // A clean-up may take the new folder before it is locked: then make another.
        if (const int fd = lockFolder(folder); fd >= 0 && stillThere(fd, folder)) {
            path_ = folder;
            lock_ = fd;
            return;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    throw DeliveryError::fileSystem(fmt::format("cannot create a folder in '{}'", parent.string()));
}

ZipStaging::~ZipStaging() {
    std::error_code ignored;
    if (lock_ >= 0 && stillThere(lock_, path_)) fs::remove_all(path_, ignored);
    if (lock_ >= 0) ::close(lock_);
}

std::size_t ZipStaging::removeLeftovers() {
    fs::path folder;
    try {
        folder = Support::userTemporaryFolder();
    } catch (const Support::SupportError&) {
        return 0;
    }
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path staging = it->path();
        // Its own staging folders, in a folder no one else may enter (earlier versions' by their
        // prefix).
        const std::string name = staging.filename().string();
        if (!name.starts_with(prefix) && !Support::TemporaryName::isOurs(name, "staging")) continue;
        const int held = lockFolder(staging);
        if (held < 0) continue; // a delivery is using it, or it is no folder of ours
        std::error_code ignored;
        if (stillThere(held, staging) && fs::remove_all(staging, ignored) > 0) ++removed;
        ::close(held);
    }
    return removed;
}

} // namespace TessalyCore
