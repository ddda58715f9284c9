#include "core/delivery/StagingFolder.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "support/files/FileDescriptor.hpp"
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

int openParent(const fs::path& parent) {
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw DeliveryError::fileSystem(
            fmt::format("cannot create a folder in '{}': {}", parent.string(), std::strerror(errno)));
    return fd;
}

} // namespace

// The descriptor opened for the parent lives until the delegated constructor, which keeps a
// copy of its own, is done.
StagingFolder::StagingFolder(const fs::path& parent, std::string_view kind, unsigned mode)
    : StagingFolder(Support::FileDescriptor(openParent(parent)).get(), parent, kind, mode) {}

StagingFolder::StagingFolder(int parent, const fs::path& shownParent, std::string_view kind, unsigned mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = Support::TemporaryName::make(kind);
        if (::mkdirat(parent, name.c_str(), static_cast<mode_t>(mode)) != 0) {
            if (errno == EEXIST) continue;
            throw DeliveryError::fileSystem(
                fmt::format("cannot create a folder in '{}': {}", shownParent.string(), std::strerror(errno)));
        }
        // A sweep may take the new folder before it is locked: then make another.
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat held {}, named {};
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            path_ = shownParent / name;
            name_ = name;
            parent_ = ::fcntl(parent, F_DUPFD_CLOEXEC, 0);
            lock_ = fd;
            return;
        }
        if (fd >= 0) ::close(fd);
    }
    throw DeliveryError::fileSystem(fmt::format("cannot create a folder in '{}'", shownParent.string()));
}

StagingFolder::~StagingFolder() {
    if (!path_.empty() && parent_ >= 0) {
        // Relative to the parent held open, wherever its path leads now.
        std::error_code ignored;
        fs::remove_all(fmt::format("/proc/self/fd/{}/{}", parent_, name_), ignored);
    }
    if (lock_ >= 0) ::close(lock_);
    if (parent_ >= 0) ::close(parent_);
}

} // namespace TessalyCore
