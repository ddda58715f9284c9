#include "core/delivery/ZipStaging.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/PrivateFolder.hpp"

#include <algorithm>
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

/// An exclusive lock on the folder, or -1: `wait` false gives up at once when it is held.
int lockFolder(const fs::path& folder, bool wait) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// True while `folder` is still the folder `fd` was opened on: a clean-up may have removed it
/// between making it and locking it.
bool stillThere(int fd, const fs::path& folder) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

fs::path privateTemporaryFolder() {
    try {
        return Support::userTemporaryFolder();
    } catch (const Support::SupportError& error) {
        throw DeliveryError::fileSystem(error.description());
    }
}

} // namespace

ZipStaging::ZipStaging() : folder_(privateTemporaryFolder(), "staging", 0700) {}

std::size_t ZipStaging::removeLeftovers() {
    fs::path folder;
    try {
        folder = Support::userTemporaryFolder();
    } catch (const Support::SupportError&) {
        return 0;
    }
    std::size_t removed = Support::removeInterruptedWrites(folder);
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path staging = it->path();
        if (!staging.filename().string().starts_with(prefix)) continue;
        const int held = lockFolder(staging, false);
        if (held < 0) continue; // a delivery is using it, or it is no folder of ours
        std::error_code ignored;
        if (stillThere(held, staging) && fs::remove_all(staging, ignored) > 0) ++removed;
        ::close(held);
    }
    return removed;
}

} // namespace TessalyCore
