#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Support {

/// Writes `bytes` to `path` so that a reader (or a crash) sees either the old file or the
/// whole new one: a file with no name in the same folder, the owner's alone (0600), written,
/// synced, then linked in under `path` (where a file is there already: linked under a temporary
/// name of ours, TemporaryName "partial", and renamed over it), then the folder synced. A kill
/// leaves nothing behind, but for the moment between that link and that rename. On a drive that
/// makes no file without a name (exFAT, many FUSE and network drives) the file is written under
/// the temporary name instead and renamed; a kill then leaves it there. Nothing ever removes a
/// file by that name: anyone who can rename a file in the folder can give it one of ours. The
/// temporary's name does not grow with the file's, so a name at the file systems' limit can be
/// written. With a `mode` the file gets exactly that mode before it takes its name, so a private
/// file (0600) is never readable by others, not even for a moment. Without one it keeps the mode
/// of the regular file it replaces, and a new file gets what the umask leaves of 0666, as any
/// program's new file does. The folder must exist. Throws SupportError(io) naming the file and
/// the reason.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::optional<unsigned> mode = std::nullopt);

/// Makes what was added to or removed from `folder` stay through a power cut: an fsync of the
/// folder. Never throws.
void syncFolder(const std::filesystem::path& folder);

/// The whole content of a file. Throws SupportError(io) naming the file and the reason.
std::string readWholeFile(const std::filesystem::path& path);

/// The whole content of a regular file, opened once and without blocking: a FIFO or a device
/// under a file's name would hold the reader forever, so anything but a regular file (or a
/// folder, whose read fails) is refused as "not a regular file". Throws SupportError(io)
/// naming the file and the reason.
std::string readRegularFile(const std::filesystem::path& path);

} // namespace Support
