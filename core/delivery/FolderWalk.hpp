#pragma once

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// The folders from a destination's root down to a folder below it, held open as directory
/// descriptors. The root is opened once and followed, as the engineer chose it (a link, the top
/// of a drive); each level below is opened relative to the one above with O_DIRECTORY |
/// O_NOFOLLOW and made there where missing. What is made, copied, renamed and removed below then
/// works relative to these descriptors, so a level swapped for a link after it was opened cannot
/// carry a delivery elsewhere. The folders it made are removed again when it ends, when they are
/// empty (another delivery may have filled one meanwhile), unless kept. One thread.
class FolderWalk {
public:
    /// Opens `root` (made where missing) and walks down to `folder`, which is `root` itself or a
    /// folder below it, on the way to `place` (at or below `folder`). Throws
    /// DeliveryError::fileSystem: "cannot deliver into '…': it is a link" for a link below the
    /// root, "cannot create the folder '…': …" for anything else (naming `place` when the root is
    /// no folder).
    FolderWalk(const std::filesystem::path& root, const std::filesystem::path& folder,
               const std::filesystem::path& place);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    /// The descriptor of `folder`, open while this lives.
    int fd() const { return levels_.back().fd; }
    /// The folders made stay, whatever they hold.
    void keep() { kept_ = true; }

    /// nullopt while every level's path below the root still leads to the folder held open;
    /// else where the folder is now (an empty path when it was removed), so that the engineer
    /// is told where the work went.
    std::optional<std::filesystem::path> movedTo() const;

    /// Opens the folder `name` in the folder open as `dirfd`, never through a link: its
    /// descriptor, or -1 with errno set (ELOOP for a link, ENOTDIR for anything but a folder).
    static int openFolder(int dirfd, const std::string& name);

    /// Renames `from` in `fromFd` to `to` in `toFd`, never over anything: 0, or why not (EEXIST
    /// where something is). A drive that cannot refuse to replace (exFAT, FAT, NFS, SMB, FUSE)
    /// gets a second link, never made over a name, and one that makes no links either a rename
    /// right after a look.
    static int renameFree(int fromFd, const std::string& from, int toFd, const std::string& to);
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
    std::vector<std::filesystem::path> madeAbove_; ///< folders made above the root, by path
    std::vector<Level> levels_;                    ///< the root first
    bool kept_ = false;
};

} // namespace TessalyCore
