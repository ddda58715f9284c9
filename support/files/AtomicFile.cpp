#include "support/files/AtomicFile.hpp"

#include "support/errors/SupportError.hpp"
#include "support/files/FileDescriptor.hpp"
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


/// Opens a new file under a temporary name of ours in `folder` with `mode` (less the umask) and
/// holds a lock on it while it is written, so a sweep of leftovers never takes it; -1 with errno
/// set when it cannot.
int createTemporary(const std::filesystem::path& folder, mode_t mode, std::filesystem::path& made) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = folder / TemporaryName::make("partial");
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::optional<unsigned> mode) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // The file it replaces keeps its mode: a document the user made private stays private.
    std::optional<mode_t> finalMode;
    if (mode) {
        finalMode = static_cast<mode_t>(*mode);
    } else if (struct stat facts {}; ::lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode)) {
        finalMode = facts.st_mode & 0777;
    }
    // A mode of our choosing starts private and is set before a byte is written; a new file
    // takes 0666 less the umask from the kernel (reading the umask would mean changing it,
    // which races other threads).
    std::filesystem::path temporary;
    FileDescriptor file(createTemporary(folder, finalMode ? 0600 : 0666, temporary));
    if (file.get() < 0) fail("write", path, errno);
    auto discard = [&](int error) {
        ::close(file.release());
        ::unlink(temporary.c_str());
        fail("write", path, error);
    };
    if (finalMode && ::fchmod(file.get(), *finalMode) != 0) discard(errno);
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
    if (::close(file.release()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("write", path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("write", path, error);
    }
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

bool isAtomicWriteTemporary(std::string_view name) {
    return TemporaryName::isOurs(name, "partial");
}

bool removeIfLeftover(const std::filesystem::path& entry) {
    const std::string name = entry.filename().string();
    // A print the DAW exported under our hidden name keeps the suffix the DAW gave it.
    if (!TemporaryName::isOurs(name) && !TemporaryName::isOursWithSuffix(name, "export")) return false;
    // Opened without following a link: a link or another user's entry of that name is not ours.
    FileDescriptor held(::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat facts {}, named {};
    if (held.get() < 0 || ::fstat(held.get(), &facts) != 0 || facts.st_uid != ::geteuid() ||
        !(S_ISREG(facts.st_mode) || S_ISDIR(facts.st_mode)))
        return false;
    // A write or a delivery under way holds its temporary locked.
    if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return false;
    if (::lstat(entry.c_str(), &named) != 0 || named.st_dev != facts.st_dev || named.st_ino != facts.st_ino)
        return false;
    std::error_code error;
    if (S_ISREG(facts.st_mode)) return ::unlink(entry.c_str()) == 0;
    // A folder a delivery moved aside may hold what others wrote while it ran: never removed
    // whole here. The delivery's own sweep (which can prove its entries) takes it apart.
    if (TemporaryName::isOurs(entry.filename().string(), "replaced")) return false;
    return std::filesystem::remove_all(entry, error) > 0 && !error;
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

std::string readWholeFile(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail("read", path, errno);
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

} // namespace Support
