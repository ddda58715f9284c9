/*
 * Makes and checks folders that hold one user's files. ensurePrivateFolder() throws at the first
 * thing wrong, and userTemporaryFolder() relies on it; ownFolderTrouble() returns the reason
 * instead and makes allowance for drives without modes. createPrivateFolders() makes a whole chain
 * but leaves the owner and mode of existing folders unchecked.
 */
#include "support/files/PrivateFolder.hpp"

#include "support/errors/SupportError.hpp"
#include "support/files/FileDescriptor.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace Support {
namespace {

[[noreturn]] void refuse(const std::filesystem::path& path, const std::string& why) {
    throw SupportError(SupportError::Kind::io,
                       fmt::format("cannot use the temporary folder '{}': {}", path.string(), why));
}

} // namespace

void ensurePrivateFolder(const std::filesystem::path& path) {
    // An existing entry is no failure yet: it may be anything, so the checks below decide.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) refuse(path, std::strerror(errno));
    struct stat facts {};
    // lstat() reports a link as itself, so a link to a good folder is refused too.
    if (::lstat(path.c_str(), &facts) != 0) refuse(path, std::strerror(errno));
    if (!S_ISDIR(facts.st_mode)) refuse(path, "it is not a folder");
    if (facts.st_uid != ::geteuid()) refuse(path, "it belongs to another user");
    // Any group or other bit refuses: 0750 & 077 leaves 050.
    if ((facts.st_mode & 077) != 0) refuse(path, "other users may open it");
}

std::optional<std::string> ownFolderTrouble(const std::filesystem::path& path) {
    // O_NOFOLLOW makes a link in the last place fail to open. The checks then run on the open
    // folder, so exchanging the path meanwhile cannot change what they see.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT) return std::nullopt;
    if (!fd.valid()) return errno == ENOTDIR || errno == ELOOP ? "it is not a folder" : std::strerror(errno);
    return ownFolderTrouble(fd.get());
}

std::optional<std::string> ownFolderTrouble(int fd) {
    struct stat facts {};
    struct statfs drive {};
    if (::fstat(fd, &facts) != 0 || ::fstatfs(fd, &drive) != 0) return std::strerror(errno);
    if (!S_ISDIR(facts.st_mode)) return "it is not a folder";
    if (facts.st_uid != ::geteuid()) return "it belongs to another user";
    if ((facts.st_mode & 077) == 0) return std::nullopt;
    switch (static_cast<unsigned long>(drive.f_type)) {
    case 0x4d44UL:     // FAT
    case 0x2011bab0UL: // exFAT
    case 0x5346544eUL: // NTFS
    case 0x7366746eUL: // NTFS, the newer driver
    case 0x65735546UL: // FUSE
        // Here reading by others is let pass, writing is not: 0755 & 022 is 0, while 0777 & 022 is
        // 022.
        if ((facts.st_mode & 022) == 0) return std::nullopt;
        return "other users may write in it: its drive keeps no modes of its own, and its mount lets them";
    default:
        return "other users may open it";
    }
}

void createPrivateFolders(const std::filesystem::path& path) {
    std::filesystem::path folder;
    // For "/a/b" this tries "/", "/a" and "/a/b" in turn, since mkdir() makes one level at a time.
    for (const auto& piece : path) {
        folder /= piece;
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) continue;
        throw SupportError(SupportError::Kind::io,
                           fmt::format("cannot create the folder '{}': {}", folder.string(), std::strerror(errno)));
    }
    // EEXIST is also what a plain file gives, so the end result is checked; stat() follows links,
    // so a link to a folder passes.
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        throw SupportError(SupportError::Kind::io, fmt::format("'{}' is not a folder", path.string()));
}

unsigned creationMask() {
    // "Umask:\t0022" in the process's status, since Linux 4.7.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Umask:")) {
            try {
                // stoul() skips the tab and reads base 8, so "0022" becomes 022, which is 18 in
                // decimal.
                return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
            } catch (const std::exception&) {
                break;
            }
        }
    return 022;
}

std::filesystem::path userTemporaryFolder() {
    // An empty TMPDIR counts as unset. The user's id in the name keeps users sharing one base
    // folder apart.
    const char* base = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        std::filesystem::path(base && *base ? base : "/tmp") / fmt::format("tessaly-{}", ::geteuid());
    ensurePrivateFolder(folder);
    return folder;
}

} // namespace Support
