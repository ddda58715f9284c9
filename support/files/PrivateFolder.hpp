#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Support {

/// Creates `path` (mode 0700) unless it exists, then checks that it is a real folder (not a
/// link) owned by this user that no one else may enter, so that files staged inside cannot be
/// read, swapped or planted by other users. Throws SupportError(io) naming the folder and what
/// is wrong with it. The parent must exist.
void ensurePrivateFolder(const std::filesystem::path& path);

/// Why `path` cannot hold files taken as this user's own, or nothing: it must be a real folder
/// (not a link) owned by this user, 0700; on a drive that keeps no modes of its own (FAT, exFAT,
/// NTFS, FUSE drives), where every entry shows what its mount gives everyone, one that only this
/// user may write in. A folder that is not there holds nothing, so has nothing wrong with it.
std::optional<std::string> ownFolderTrouble(const std::filesystem::path& path);

/// The same for the folder open as `fd`: what is checked is what is then used.
std::optional<std::string> ownFolderTrouble(int fd);

/// Creates `path` with every missing folder above it; each folder made here is 0700, folders
/// that exist are left as they are. Throws SupportError(io) naming the folder and the reason.
void createPrivateFolders(const std::filesystem::path& path);

/// This process's umask, read without changing it (changing it to read it races every thread
/// that makes a file meanwhile); 022 where the kernel does not say. For giving a file or folder
/// made private the mode a new one would have had once it is shared.
unsigned creationMask();

/// This user's private scratch folder: "tessaly-<uid>" under $TMPDIR (when set) or "/tmp",
/// made and checked by ensurePrivateFolder. Throws SupportError(io).
std::filesystem::path userTemporaryFolder();

} // namespace Support
