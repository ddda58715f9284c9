#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Support {

/// Writes `bytes` to `path` so that a reader (or a crash) sees either the old file or the
/// whole new one: a temporary file of ours (TemporaryName "partial") in the same folder, the
/// owner's alone (0600) and locked from its making until its rename is done, then fsync, rename,
/// fsync of the folder. The temporary's name does not grow with the file's, so a name at the
/// file systems' limit can be written. With a `mode` the file gets exactly that mode before it is
/// moved into place, so a private file (0600) is never readable by others, not even for a
/// moment. Without one it keeps the mode of the regular file it replaces, and a new file gets
/// what the umask leaves of 0666, as any program's new file does. The folder must exist. Throws
/// SupportError(io) naming the file and the reason.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::optional<unsigned> mode = std::nullopt);

/// Makes what was added to or removed from `folder` stay through a power cut: an fsync of the
/// folder. Never throws.
void syncFolder(const std::filesystem::path& folder);

/// Removes from `folder` (not below it) the temporary files a killed or failed process of ours
/// left: files of this user named by TemporaryName (a partial write, a print the DAW exported
/// under a hidden name with an audio suffix, TemporaryName::isExport) that no write under way
/// holds locked. A folder is never removed by its name, whatever its name: anyone who may rename
/// one can give it ours. Anything else stays, a person's ".notes.backup" or ".config.abcdef" as
/// much as a link with our name or a folder with a partial write's name. A missing or unreadable
/// folder is no failure. Returns how many it removed.
std::size_t removeInterruptedWrites(const std::filesystem::path& folder);

/// removeInterruptedWrites() for one entry: removes it when it is such a leftover. Never throws.
bool removeIfLeftover(const std::filesystem::path& entry);

/// True for a name writeFileAtomically gives its temporary files.
bool isAtomicWriteTemporary(std::string_view name);

/// The whole content of a file. Throws SupportError(io) naming the file and the reason.
std::string readWholeFile(const std::filesystem::path& path);

/// The whole content of a regular file, opened once and without blocking: a FIFO or a device
/// under a file's name would hold the reader forever, so anything but a regular file (or a
/// folder, whose read fails) is refused as "not a regular file". Throws SupportError(io)
/// naming the file and the reason.
std::string readRegularFile(const std::filesystem::path& path);

} // namespace Support
