#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace TessalyCore {

/// Packs a folder into a zip archive in-process with libzip.
struct ZipArchiver {
    /// Packs `folder` so that the archive's single top-level entry is the folder itself (its
    /// name, then its files and sub-folders, names flagged as UTF-8). The archive is built in a
    /// staging folder of ours beside `archive` and renamed over it only when complete: a failure or a
    /// killed process leaves any previous archive untouched. Blocks until done. Throws
    /// DeliveryError::zipFailed carrying libzip's reason (or the failing step's).
    static void pack(const std::filesystem::path& folder, const std::filesystem::path& archive);

    /// The bytes of the entry `name` of `archive`; nullopt when the archive cannot be opened,
    /// holds no such entry, or the entry is larger than `limit` bytes. Never throws.
    static std::optional<std::string> readEntry(const std::filesystem::path& archive, const std::string& name,
                                                std::size_t limit);
};

} // namespace TessalyCore
