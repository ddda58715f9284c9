/*
 * Walks from a destination's root down to a folder one component at a time, keeping a descriptor
 * for each level so later work hangs on the folders themselves rather than on path text. The
 * constructor stops at the first missing level, make() continues from there, and movedTo()
 * compares the held descriptors with what the names lead to now. All of them share levels_,
 * ordered shallowest to deepest, which release() unwinds backwards. The static helpers report
 * through errno or a returned error number, while the walk itself throws.
 */
#include "core/delivery/FolderWalk.hpp"

#include "core/delivery/DeliveryError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

[[noreturn]] void cannotCreate(const fs::path& folder, int error) {
    if (error == ELOOP)
        throw DeliveryError::fileSystem(fmt::format("cannot deliver into '{}': it is a link", folder.string()));
    throw DeliveryError::cannot("create the folder", folder, error);
}

} // namespace

// ENOENT goes back untouched because the constructor and make() read it as "missing, may be
// created". For other failures errno is saved first, since the look that tells a link from a plain
// file can overwrite it.
int FolderWalk::openFolder(int dirfd, const std::string& name) {
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno == ENOENT) return fd;
    // Some kernels say ENOTDIR for a link opened as a folder without following it.
    const int error = errno;
    struct stat facts {};
    if (::fstatat(dirfd, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(facts.st_mode))
        errno = ELOOP;
    else
        errno = error;
    return -1;
}

// Tries three ways in turn, each only when the drive lacks the one before. For example, EINVAL
// from renameat2 leads to linkat; if that gives EPERM, as drives without hard links do, a look at
// the target decides: found means EEXIST, ENOENT allows the plain rename, and any other error is
// returned.
int FolderWalk::renameFree(int fromFd, const std::string& from, int toFd, const std::string& to) {
    if (::renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!driveCannot(errno)) return errno;
    if (::linkat(fromFd, from.c_str(), toFd, to.c_str(), 0) == 0) {
        ::unlinkat(fromFd, from.c_str(), 0);
        return 0;
    }
    if (errno == EEXIST || !(driveCannot(errno) || errno == EPERM)) return errno;
    if (struct stat facts {}; ::fstatat(toFd, to.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0 ? 0 : errno;
}

FolderWalk::FolderWalk(const fs::path& root, const fs::path& folder, const fs::path& place)
    : folder_(folder), place_(place), root_(root) {
    // At and above the root the path is the engineer's, links and all: the deepest folder on it
    // that opens is held, and what is missing below it is made from there.
    fs::path at = root;
    int fd = -1;
    for (;;) {
        fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) break;
        const int error = errno;
        // Only a missing folder sends the search upwards. It ends at "/", which is its own parent,
        // or at a relative path's first piece, whose parent is empty.
        if (error != ENOENT || at == at.parent_path() || at.parent_path().empty())
            cannotCreate(error == ENOTDIR && at == root ? place : at, error);
        at = at.parent_path();
    }
    levels_.push_back({at, fd, false});
    // A constructor that throws never runs its destructor, so the descriptors opened so far must
    // be closed here.
    try {
        // With root /a/b, folder /a/b/c and only /a present, the walk holds /a, gets the pieces
        // "b" and "c", and stops at "b"; make() later creates both.
        for (const auto& piece : folder.lexically_relative(at)) {
            if (piece == "." || piece.empty()) continue;
            const Level& above = levels_.back();
            const fs::path path = above.path / piece;
            const int next = openFolder(above.fd, piece.string());
            if (next < 0 && errno == ENOENT) break;
            if (next < 0) cannotCreate(path == root && errno == ENOTDIR ? place : path, errno);
            levels_.push_back({path, next, false});
        }
    } catch (...) {
        release();
        throw;
    }
}

void FolderWalk::make() {
    for (const auto& piece : folder_.lexically_relative(levels_.back().path)) {
        if (piece == "." || piece.empty()) continue;
        const Level& above = levels_.back();
        const fs::path path = above.path / piece;
        int fd = openFolder(above.fd, piece.string());
        const bool made = fd < 0 && errno == ENOENT && ::mkdirat(above.fd, piece.c_str(), 0777) == 0;
        // EEXIST means someone else created the folder between the open and the mkdirat. It is
        // opened and used, but made stays false, so release() will not remove it.
        if (fd < 0 && (made || errno == EEXIST)) fd = openFolder(above.fd, piece.string());
        if (fd < 0) cannotCreate(path == root_ && errno == ENOTDIR ? place_ : path, errno);
        levels_.push_back({path, fd, made});
    }
}

// Device and inode together identify the folder. The name is not followed, so a link put in its
// place fails the comparison even if it leads to the same folder.
bool FolderWalk::stillNamed(int fd, int dirfd, const std::string& name) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::fstatat(dirfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::optional<fs::path> FolderWalk::movedTo() const {
    // The first level by its path as the engineer gave it, links followed: a drive unmounted lazily
    // under it leaves every name below in place on the drive that went, and the path leads elsewhere.
    struct stat held {}, named {};
    bool whole = levels_.empty() || (::fstat(levels_.front().fd, &held) == 0 &&
                                     ::stat(levels_.front().path.c_str(), &named) == 0 &&
                                     held.st_dev == named.st_dev && held.st_ino == named.st_ino);
    for (std::size_t i = 1; whole && i < levels_.size(); ++i)
        whole = stillNamed(levels_[i].fd, levels_[i - 1].fd, levels_[i].path.filename().string());
    if (whole) return std::nullopt;
    // Where the folder is now, only where that path leads to it.
    std::error_code error;
    const fs::path now = fs::read_symlink(fmt::format("/proc/self/fd/{}", levels_.back().fd), error);
    struct stat place {}, there {};
    // The link text under /proc is not proof: for a removed folder Linux appends " (deleted)" to
    // it. The path is therefore returned only if it opens onto the same device and inode.
    if (error || !now.is_absolute() || ::fstat(levels_.back().fd, &place) != 0 || ::stat(now.c_str(), &there) != 0 ||
        place.st_dev != there.st_dev || place.st_ino != there.st_ino)
        return fs::path();
    return now;
}

FolderWalk::~FolderWalk() {
    release();
}

void FolderWalk::release() {
    // Deepest first, because a parent can be empty only after its child is gone. AT_REMOVEDIR
    // refuses a folder with anything in it, so contents written by others survive.
    for (std::size_t i = levels_.size(); i-- > 0;) {
        const Level& level = levels_[i];
        ::close(level.fd);
        if (!kept_ && level.made && i > 0) ::unlinkat(levels_[i - 1].fd, level.path.filename().c_str(), AT_REMOVEDIR);
    }
    levels_.clear();
}

} // namespace TessalyCore
