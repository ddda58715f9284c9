#include "support/files/PrivateFolder.hpp"

#include "support/errors/SupportError.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fmt/core.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Support {
namespace {

[[noreturn]] void refuse(const std::filesystem::path& path, const std::string& why) {
    throw SupportError(SupportError::Kind::io,
                       fmt::format("cannot use the temporary folder '{}': {}", path.string(), why));
}

} // namespace

void ensurePrivateFolder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) refuse(path, std::strerror(errno));
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) refuse(path, std::strerror(errno));
    if (!S_ISDIR(facts.st_mode)) refuse(path, "it is not a folder");
    if (facts.st_uid != ::geteuid()) refuse(path, "it belongs to another user");
    if ((facts.st_mode & 077) != 0) refuse(path, "other users may open it");
}

void createPrivateFolders(const std::filesystem::path& path) {
    std::filesystem::path folder;
    for (const auto& piece : path) {
        folder /= piece;
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) continue;
        throw SupportError(SupportError::Kind::io,
                           fmt::format("cannot create the folder '{}': {}", folder.string(), std::strerror(errno)));
    }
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
                return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
            } catch (const std::exception&) {
                break;
            }
        }
    return 022;
}

std::filesystem::path userTemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        std::filesystem::path(base && *base ? base : "/tmp") / fmt::format("tessaly-{}", ::geteuid());
    ensurePrivateFolder(folder);
    return folder;
}

} // namespace Support
