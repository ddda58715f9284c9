#pragma once

#include <filesystem>

namespace TessalyCore {

/// Packs a folder into a zip archive in-process with libzip.
struct ZipArchiver {
    /// Packs `folder` so that the archive's single top-level entry is the folder itself (its
    /// name, then its files and sub-folders, names flagged as UTF-8). The archive is built under
    /// a temporary name beside `archive` and renamed over it only when complete: a failure or a
    /// killed process leaves any previous archive untouched. Blocks until done. Throws
    /// DeliveryError::zipFailed carrying libzip's reason (or the failing step's).
    static void pack(const std::filesystem::path& folder, const std::filesystem::path& archive);
};

} // namespace TessalyCore
