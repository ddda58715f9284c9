#include "support/files/AtomicFile.hpp"

#include "support/errors/SupportError.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/TemporaryName.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Support {
namespace {

std::string reason(int error) {
    return std::strerror(error);
}

[[noreturn]] void fail(const std::string& verb, const std::filesystem::path& path, int error) {
    throw SupportError(SupportError::Kind::io,
                       fmt::format("cannot {} '{}': {}", verb, path.filename().string(), reason(error)));
}


/// True where the drive makes no file without a name (exFAT, many FUSE and network drives, old
/// kernels): the write then goes through a named temporary.
bool cannotMakeUnnamed(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

/// True where the drive links no file (many FUSE and network drives): the write then goes
/// through a named temporary.
bool cannotLink(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == EMLINK;
}

/// A new file in `folder` with no name, the owner's alone, or -1 with errno set.
int createUnnamed(const std::filesystem::path& folder) {
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

/// A new file under a temporary name of ours in `folder`, the owner's alone, its name in `made`;
/// -1 with errno set.
int createNamed(const std::filesystem::path& folder, std::filesystem::path& made) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = folder / TemporaryName::make("partial");
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

/// Gives the whole, synced file open as `fd` (made without a name) the name `path`: a link where
/// the name is free, else a link under a temporary name renamed over it. 0, or -1 with errno set.
int nameUnnamed(int fd, const std::filesystem::path& folder, const std::filesystem::path& path) {
    const std::string open = fmt::format("/proc/self/fd/{}", fd);
    if (::linkat(AT_FDCWD, open.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return -1;
    // A link cannot replace a file. A kill between these two calls leaves the whole file under
    // its temporary name, where nothing takes it by that name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path temporary = folder / TemporaryName::make("partial");
        if (::linkat(AT_FDCWD, open.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (::rename(temporary.c_str(), path.c_str()) == 0) return 0;
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

namespace {

/// writeFileAtomically() through a file without a name unless `named`; false where the drive
/// could not give such a file its name, having changed nothing.
bool writeThrough(const std::filesystem::path& path, std::string_view bytes, std::optional<unsigned> mode,
                  bool named) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // A file with no name until it is whole: a kill leaves nothing in the folder, and nothing
    // there is ever taken for ours by its name.
    std::filesystem::path temporary;
    int made = named ? -1 : createUnnamed(folder);
    if (named || (made < 0 && cannotMakeUnnamed(errno))) made = createNamed(folder, temporary);
    const FileDescriptor file(made);
    if (!file.valid()) fail("write", path, errno);
    auto discard = [&](int error) {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        fail("write", path, error);
    };
    // The file it replaces keeps its mode: a document the user made private stays private. A new
    // one gets what any program's new file gets, 0666 less the umask.
    mode_t finalMode = 0666 & ~static_cast<mode_t>(creationMask());
    if (mode) {
        finalMode = static_cast<mode_t>(*mode);
    } else if (struct stat facts {}; ::lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode)) {
        finalMode = facts.st_mode & 0777;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            discard(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0) discard(errno);
    // The mode goes on last, the file whole: a private file is never readable by others, and a
    // shared one becomes so only as it is about to take its name.
    if (::fchmod(file.get(), finalMode) != 0) discard(errno);
    if (temporary.empty()) {
        if (nameUnnamed(file.get(), folder, path) != 0) {
            if (cannotLink(errno)) return false;
            discard(errno);
        }
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        discard(errno);
    }
    syncFolder(folder);
    return true;
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::optional<unsigned> mode) {
    if (!writeThrough(path, bytes, mode, false)) writeThrough(path, bytes, mode, true);
}

void syncFolder(const std::filesystem::path& folder) {
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) ::fsync(directory.get());
}

namespace {

std::string readAll(const FileDescriptor& file, const std::filesystem::path& path) {
    std::string content;
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read", path, errno);
        }
        if (n == 0) break;
        content.append(chunk, static_cast<std::size_t>(n));
    }
    return content;
}

} // namespace

std::string readWholeFile(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail("read", path, errno);
    return readAll(file, path);
}

std::string readRegularFile(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) fail("read", path, errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) fail("read", path, errno);
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        throw SupportError(SupportError::Kind::io,
                           fmt::format("cannot read '{}': not a regular file", path.filename().string()));
    return readAll(file, path);
}

} // namespace Support
