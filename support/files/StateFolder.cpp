#include "support/files/StateFolder.hpp"

#include "support/errors/SupportError.hpp"
#include "support/files/HomePath.hpp"
#include "support/files/PrivateFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Support {
namespace {

constexpr int stateFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As the kernel's own limit on links followed in one path.
constexpr int stateLinkLimit = 40;

bool trustedStateOwner(uid_t owner) {
    return owner == 0 || owner == ::geteuid();
}

// True where the link `name` in the folder open as `folder` can only have been put there by root
// or this user: the folder is written by its owner alone, who is one of them, or it is sticky
// (as /tmp) and the link is theirs, which no one else may then rename or remove.
bool trustedLink(int folder, const std::string& name) {
    struct stat holder {}, link {};
    if (::fstat(folder, &holder) != 0 || ::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (trustedStateOwner(holder.st_uid) && (holder.st_mode & 022) == 0) return true;
    return (holder.st_mode & S_ISVTX) != 0 && trustedStateOwner(link.st_uid);
}

std::string readLink(int folder, const std::string& name) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// Opens `level` in `folder`, making it (0700) where it is missing. -1 with errno set otherwise.
int openOrMake(int folder, const std::string& level) {
    int fd = ::openat(folder, level.c_str(), stateFolderFlags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(folder, level.c_str(), 0700) != 0 && errno != EEXIST) return -1;
        fd = ::openat(folder, level.c_str(), stateFolderFlags);
    }
    return fd;
}

[[noreturn]] void refuseState(const fs::path& path, const std::string& why) {
    throw SupportError(SupportError::Kind::io, fmt::format("cannot use the folder '{}': {}", path.string(), why));
}

// The base, from the root one level at a time: a link on the way is followed only where
// trustedLink() says no one else put it there.
FileDescriptor openBase(const fs::path& base) {
    if (!base.is_absolute()) refuseState(base, "it is no full path");
    std::deque<std::string> left;
    for (const auto& piece : base.relative_path())
        left.push_back(piece.string());
    FileDescriptor at(::open("/", stateFolderFlags));
    fs::path reached = "/";
    for (int links = 0; at.valid() && !left.empty();) {
        const std::string level = left.front();
        left.pop_front();
        if (level.empty() || level == ".") continue;
        int next = openOrMake(at.get(), level);
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            const std::string target = readLink(at.get(), level);
            if (target.empty()) refuseState(base, fmt::format("'{}' is no folder", (reached / level).string()));
            if (!trustedLink(at.get(), level))
                refuseState(base, fmt::format("'{}' is a link in a folder others may write in", (reached / level).string()));
            if (++links > stateLinkLimit) refuseState(base, "it leads through too many links");
            const fs::path to(target);
            std::vector<std::string> pieces;
            for (const auto& piece : to.relative_path())
                pieces.push_back(piece.string());
            left.insert(left.begin(), pieces.begin(), pieces.end());
            if (to.is_absolute()) {
                at = FileDescriptor(::open("/", stateFolderFlags));
                reached = "/";
            }
            continue;
        }
        if (next < 0) refuseState(base, fmt::format("'{}': {}", (reached / level).string(), std::strerror(errno)));
        at = FileDescriptor(next);
        reached /= level;
    }
    if (!at.valid()) refuseState(base, std::strerror(errno));
    return at;
}

} // namespace

StateFolder::StateFolder(fs::path base, std::vector<std::string> levels)
    : base_(std::move(base)), levels_(std::move(levels)) {}

StateFolder StateFolder::ofUser(const std::string& app) {
    const char* state = std::getenv("XDG_STATE_HOME");
    return ofUser(app, state ? std::optional<std::string>(state) : std::nullopt, HomePath::home());
}

StateFolder StateFolder::ofUser(const std::string& app, const std::optional<std::string>& stateHome,
                                const fs::path& home) {
    // The base-directory rules ignore a relative value.
    if (stateHome && stateHome->starts_with('/')) return StateFolder(*stateHome, {app});
    return StateFolder(home, {".local", "state", app});
}

StateFolder StateFolder::operator/(const std::string& name) const {
    std::vector<std::string> levels = levels_;
    levels.push_back(name);
    return StateFolder(base_, std::move(levels));
}

fs::path StateFolder::path() const {
    fs::path path = base_;
    for (const auto& level : levels_)
        path /= level;
    return path;
}

FileDescriptor StateFolder::open() const {
    FileDescriptor at = openBase(base_);
    fs::path reached = base_;
    for (const auto& level : levels_) {
        reached /= level;
        if (level.empty() || level == "." || level == ".." || level.find('/') != std::string::npos)
            refuseState(path(), fmt::format("'{}' is no plain name", level));
        FileDescriptor next(openOrMake(at.get(), level));
        if (!next.valid() && (errno == ELOOP || errno == ENOTDIR))
            refuseState(path(), fmt::format("'{}' is a link or no folder", reached.string()));
        if (!next.valid()) refuseState(path(), fmt::format("'{}': {}", reached.string(), std::strerror(errno)));
        struct stat facts {};
        if (::fstat(next.get(), &facts) != 0) refuseState(path(), std::strerror(errno));
        if (!trustedStateOwner(facts.st_uid))
            refuseState(path(), fmt::format("'{}' belongs to another user", reached.string()));
        at = std::move(next);
    }
    if (const auto why = ownFolderTrouble(at.get())) refuseState(path(), *why);
    return at;
}

} // namespace Support
