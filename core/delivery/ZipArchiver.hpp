#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace TessalyCore {

/// Packs a folder into a zip archive in-process with libzip.
struct ZipArchiver {
    /// Packs `folder` as the new file `archive`, synced, its single top-level entry the folder
    /// itself (names flagged as UTF-8). `archive` belongs in a folder of the caller's own: libzip
    /// writes through a temporary beside it. A failure leaves no archive and throws
    /// DeliveryError::zipFailed with libzip's reason.
    static void pack(const std::filesystem::path& folder, const std::filesystem::path& archive);

    /// The bytes of the entry `name` of the archive open for reading as `file` (which stays
    /// open, its offset moved); nullopt when it is no archive, holds no such entry, or the entry
    /// is larger than `limit` bytes. Never throws.
    static std::optional<std::string> readEntry(int file, const std::string& name, std::size_t limit);
};

} // namespace TessalyCore
