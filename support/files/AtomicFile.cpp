#include "support/files/AtomicFile.hpp"

#include "support/errors/SupportError.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/TemporaryName.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Support {
namespace {

std::string reason(int error) {
    return std::strerror(error);
}

[[noreturn]] void fail(const std::string& verb, const std::filesystem::path& path, int error) {
    throw SupportError(SupportError::Kind::io,
                       fmt::format("cannot {} '{}': {}", verb, path.filename().string(), reason(error)));
}


/// Opens a new file under a temporary name of ours in `folder`, readable by this user alone, and
/// holds a lock on it until it is closed, so a sweep of leftovers never takes it: no other user
/// can open it, so none can take that lock either. -1 with errno set when it cannot.
int createTemporary(const std::filesystem::path& folder, std::filesystem::path& made) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = folder / TemporaryName::make("partial");
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fd;
        }
        // A sweep may have taken the new file before it was locked: then make another.
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(made.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::optional<unsigned> mode) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // The file it replaces keeps its mode: a document the user made private stays private. A new
    // one gets what any program's new file gets, 0666 less the umask.
    mode_t finalMode = 0666 & ~static_cast<mode_t>(creationMask());
    if (mode) {
        finalMode = static_cast<mode_t>(*mode);
    } else if (struct stat facts {}; ::lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode)) {
        finalMode = facts.st_mode & 0777;
    }
    std::filesystem::path temporary;
    // Closed only once the rename is done: until then the lock tells a sweep the temporary is
    // about to become the file.
    FileDescriptor file(createTemporary(folder, temporary));
    if (file.get() < 0) fail("write", path, errno);
    auto discard = [&](int error) {
        ::unlink(temporary.c_str());
        fail("write", path, error);
    };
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
    // shared one becomes so only as it is about to take its name, so a kill before leaves a
    // temporary no other user can open.
    if (::fchmod(file.get(), finalMode) != 0) discard(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) discard(errno);
    syncFolder(folder);
}

void syncFolder(const std::filesystem::path& folder) {
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) ::fsync(directory.get());
}

bool isAtomicWriteTemporary(std::string_view name) {
    return TemporaryName::isOurs(name, "partial");
}

namespace {

// The temporaries a sweep takes, in the one shape this system makes them: a partial write is a
// file, an export a file with an audio suffix (TemporaryName::isExport). A folder is never taken
// by its name: anyone who can rename a folder can give it one of ours, and what a delivery stages
// is taken back by that delivery's own record, entry by entry.
bool takenBySweep(std::string_view name) {
    return TemporaryName::isOurs(name, "partial") || TemporaryName::isExport(name);
}

} // namespace

bool removeIfLeftover(const std::filesystem::path& entry) {
    const std::string name = entry.filename().string();
    if (!takenBySweep(name)) return false;
    // Opened without following a link: a link or another user's entry of that name is not ours.
    FileDescriptor held(::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat facts {}, named {};
    if (held.get() < 0 || ::fstat(held.get(), &facts) != 0 || facts.st_uid != ::geteuid() || !S_ISREG(facts.st_mode))
        return false;
    // A write or a delivery under way holds its temporary locked. Our temporaries are the
    // owner's alone (0600, 0700), so no other user can open one to hold that lock for us.
    if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return false;
    if (::lstat(entry.c_str(), &named) != 0 || named.st_dev != facts.st_dev || named.st_ino != facts.st_ino)
        return false;
    return ::unlink(entry.c_str()) == 0;
}

std::size_t removeInterruptedWrites(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    for (const auto& entry : entries)
        removed += removeIfLeftover(entry);
    return removed;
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
