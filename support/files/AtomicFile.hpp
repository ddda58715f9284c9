#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Support {

/// Writes `bytes` to `path` so that a reader (or a crash) sees either the old file or the
/// whole new one: a temporary file in the same folder, fsync, rename, fsync of the folder.
/// The file gets `mode` before it is moved into place, so a private file (0600) is never
/// readable by others, not even for a moment. The folder must exist. Throws SupportError(io)
/// naming the file and the reason.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

/// The whole content of a file. Throws SupportError(io) naming the file and the reason.
std::string readWholeFile(const std::filesystem::path& path);

} // namespace Support
