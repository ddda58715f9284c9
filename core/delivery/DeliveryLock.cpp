/*
 * Makes one file in a folder both a lock and the mark of an interruption. The constructor creates
 * or opens it, takes a non-blocking flock, and confirms that the name still leads to the locked
 * inode before keeping the descriptor. release() removes the name, while destruction alone leaves
 * it for the next constructor to find.
 */
#include "core/delivery/DeliveryLock.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "support/files/FileDescriptor.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TessalyCore {
namespace {

constexpr const char* lockName = PlaceJudgement::lockName;

// Device and inode together identify a file, so a replacement under the same name compares
// unequal; a failed stat counts as different too.
bool sameFile(int fd, int place) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::fstatat(place, lockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

DeliveryLock::DeliveryLock(int place, const std::filesystem::path& shown) {
    const auto underWay = [&] {
        return DeliveryError::placeTaken(shown.string(), DeliveryError::Taken::underWay);
    };
    // A lock file whose holder removed it between our open and our flock is no lock: again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = ::openat(place, lockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool made = fd >= 0;
        // Without O_NONBLOCK a FIFO under this name could stall the open; the S_ISREG test below
        // then turns it away.
        if (!made && errno == EEXIST) fd = ::openat(place, lockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) continue;
            if (errno == EACCES || errno == ELOOP) throw underWay();
            throw DeliveryError::fileSystem(
                fmt::format("cannot deliver into '{}': {}", shown.string(), std::strerror(errno)));
        }
        Support::FileDescriptor held(fd);
        struct stat facts {};
        if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) throw underWay();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) throw underWay();
            throw DeliveryError::fileSystem(
                fmt::format("cannot deliver into '{}': {}", shown.string(), std::strerror(errno)));
        }
        // Say A unlinks its file after we open it and B makes a new one: our flock succeeds on A's
        // orphan while B holds the named file. Going round again closes the orphan and opens B's.
        if (!sameFile(fd, place)) continue;
        if (made) ::fsync(place);
        foundInterrupted_ = !made;
        fd_ = held.release();
        place_ = ::fcntl(place, F_DUPFD_CLOEXEC, 0);
        return;
    }
    throw underWay();
}

DeliveryLock::~DeliveryLock() {
    if (fd_ >= 0) ::close(fd_);
    if (place_ >= 0) ::close(place_);
}

void DeliveryLock::release() {
    if (fd_ < 0) return;
    // Removed while still held, so no one takes a lock on a file about to go.
    if (sameFile(fd_, place_)) ::unlinkat(place_, lockName, 0);
    ::close(fd_);
    // A second release() now returns at once, and the destructor has just place_ left to close.
    fd_ = -1;
}

bool DeliveryLock::interruptedIn(int place) {
    const Support::FileDescriptor fd(::openat(place, lockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return false;
    // A shared request fails while a constructor's exclusive lock is held, yet lets several such
    // checks coincide.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return false;
    ::flock(fd.get(), LOCK_UN);
    return true;
}

} // namespace TessalyCore
