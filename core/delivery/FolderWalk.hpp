#pragma once

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// The folders from a destination's root down to a folder below it, held open: the root followed
/// as the engineer chose it (a link, the top of a drive), each level below opened relative to the
/// one above, never through a link. Reached once and held: the levels missing are made only below
/// what it holds, so a level moved or a drive unmounted after the reach carries nothing to whatever
/// the path leads to then. Work below goes relative to these descriptors, so a level swapped for a
/// link later carries nothing elsewhere either. The folders it made go again when it ends, unless
/// kept, where they are empty. One thread.
class FolderWalk {
public:
    /// Reaches `folder`, at or below `root`, as far as it is there, making nothing: the deepest
    /// folder that opens at or above the root (by its path, followed), then each level below it.
    /// Throws DeliveryError::fileSystem: "cannot deliver into '…': it is a link", else "cannot
    /// create the folder '…': …" for a level that is there but does not open as a folder (naming
    /// `place` when the root is no folder).
    FolderWalk(const std::filesystem::path& root, const std::filesystem::path& folder,
               const std::filesystem::path& place);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    /// Makes the levels down to `folder` missing below the deepest one held, each in the one above
    /// it (as the tree makes folders). Throws as the constructor does.
    void make();
    /// True once every level down to `folder` is held.
    /// The deepest level held, by its path when it was reached.
    const std::filesystem::path& held() const { return levels_.back().path; }
    bool reached() const { return !levels_.empty() && levels_.back().path == folder_; }

    int fd() const { return levels_.back().fd; } ///< the deepest level held: `folder` once reached
    void keep() { kept_ = true; }                ///< the folders made stay, whatever they hold

    /// nullopt while the path of the first level held and every level's below it still lead to
    /// the deepest folder held open; else where it is now (an empty path when no path leads to it:
    /// removed, or its drive unmounted), for the engineer.
    std::optional<std::filesystem::path> movedTo() const;

    /// Opens the folder `name` in the folder open as `dirfd`, never through a link: its
    /// descriptor, or -1 with errno set (ELOOP for a link, ENOTDIR for anything but a folder).
    static int openFolder(int dirfd, const std::string& name);

    /// Renames `from` in `fromFd` to `to` in `toFd`, never over anything: 0, or why not (EEXIST
    /// where something is). Where a drive cannot refuse to replace (exFAT, NFS, SMB, FUSE): a
    /// second link, or where it makes none either, a rename right after a look.
    static int renameFree(int fromFd, const std::string& from, int toFd, const std::string& to);
    /// True while `name` in `dirfd` (AT_FDCWD: a path) still leads to what `fd` holds open.
    static bool stillNamed(int fd, int dirfd, const std::string& name);
    /// True for an error that says the drive cannot do this kind of rename or link at all.
    static bool driveCannot(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

private:
    /// Closes the levels and removes the folders made, unless kept, when they are empty.
    void release();

    struct Level {
        std::filesystem::path path;
        int fd = -1;
        bool made = false; ///< made by this walk, in the level above
    };
    std::filesystem::path folder_, place_;
    std::filesystem::path root_;
    std::vector<Level> levels_; ///< the deepest folder that opened at or above the root first
    bool kept_ = false;
};

} // namespace TessalyCore
