#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Support {

/// Writes `bytes` to `path` so that a reader (or a crash) sees either the old file or the
/// whole new one: a hidden temporary file ".<name>.XXXXXX" in the same folder, fsync, rename,
/// fsync of the folder. With a `mode` the file gets exactly that mode before it is moved into
/// place, so a private file (0600) is never readable by others, not even for a moment. Without
/// one it keeps the mode of the regular file it replaces, and a new file gets what the umask
/// leaves of 0666, as any program's new file does. The folder must exist. Throws
/// SupportError(io) naming the file and the reason.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::optional<unsigned> mode = std::nullopt);

/// Removes from `folder` (not below it) the temporary files writeFileAtomically leaves when a
/// process is killed mid-write: regular files of this user named like its own, "." then a name
/// then "." and six letters or digits. Call it only where no write of ours can be under way
/// (at start-up, for folders only this program writes). Anything else stays; a missing or
/// unreadable folder is no failure. Returns how many files it removed.
std::size_t removeInterruptedWrites(const std::filesystem::path& folder);

/// True for a name writeFileAtomically gives its temporary files.
bool isAtomicWriteTemporary(std::string_view name);

/// The whole content of a file. Throws SupportError(io) naming the file and the reason.
std::string readWholeFile(const std::filesystem::path& path);

} // namespace Support
