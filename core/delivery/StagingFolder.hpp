#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace TessalyCore {

/// A folder of ours ("staging" or another TemporaryName kind) made in `parent`, so that what is
/// built in it can be moved into place beside it by a rename on the same file system. It is
/// held locked while this object lives, so a sweep of leftovers (Support::removeInterruptedWrites)
/// in another process never takes it; destroyed, it is removed with all in it unless released.
/// It is the owner's alone (0700) unless made with another mode: no other user can read what is
/// built in it, nor open it to hold its lock, which would keep a sweep from it for good.
class StagingFolder {
public:
    /// Makes the folder with `mode` (less the umask). Throws DeliveryError::fileSystem.
    StagingFolder(const std::filesystem::path& parent, std::string_view kind, unsigned mode = 0700);
    /// The same in the folder open as `parent` (whose path is `shownParent`, for messages): made,
    /// locked and removed relative to that descriptor, which must stay open while this lives.
    StagingFolder(int parent, const std::filesystem::path& shownParent, std::string_view kind, unsigned mode = 0700);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    /// Its path, for messages and path-based work; empty once released.
    const std::filesystem::path& path() const { return path_; }
    /// Its name in the parent folder.
    const std::string& name() const { return name_; }
    /// The open folder: the descriptor to work relative to (it follows the folder where it moves).
    int fd() const { return lock_; }

    /// The folder went into place under another name: nothing is removed at the end.
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
    std::string name_;
    int parent_ = -1; ///< a descriptor of our own of the parent folder
    int lock_ = -1;
};

} // namespace TessalyCore
