#include "core/delivery/StagingFolder.hpp"

#include "core/delivery/DeliveryError.hpp"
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

StagingFolder::StagingFolder(const fs::path& parent, std::string_view kind, unsigned mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = parent / Support::TemporaryName::make(kind);
        if (::mkdir(candidate.c_str(), static_cast<mode_t>(mode)) != 0) {
            if (errno == EEXIST) continue;
            throw DeliveryError::fileSystem(
                fmt::format("cannot create a folder in '{}': {}", parent.string(), std::strerror(errno)));
        }
        // A sweep may take the new folder before it is locked: then make another.
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat held {}, named {};
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(candidate.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            path_ = candidate;
            lock_ = fd;
            return;
        }
        if (fd >= 0) ::close(fd);
    }
    throw DeliveryError::fileSystem(fmt::format("cannot create a folder in '{}'", parent.string()));
}

StagingFolder::~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
    if (lock_ >= 0) ::close(lock_);
}

} // namespace TessalyCore
