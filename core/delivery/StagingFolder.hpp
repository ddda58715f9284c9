#pragma once

#include <filesystem>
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
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// The folder went into place under another name: nothing is removed at the end.
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
    int lock_ = -1;
};

} // namespace TessalyCore
