#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace TessalyCore {

/// The folder a zip delivery is put together in before it is packed: "tessaly-zip-<run id>" in
/// the user's private temporary folder. The delivery holds a lock on it while it works, so the
/// clean-up at start-up removes only what an interrupted delivery left, never the folder of a
/// delivery under way in another process.
class ZipStaging {
public:
    static constexpr std::string_view prefix = "tessaly-zip-";

    /// A new empty folder for the run (what an earlier attempt left is removed), held until
    /// destroyed. Throws DeliveryError::fileSystem.
    explicit ZipStaging(const std::string& runId);
    /// Removes the folder with everything in it.
    ~ZipStaging();
    ZipStaging(const ZipStaging&) = delete;
    ZipStaging& operator=(const ZipStaging&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Removes the staging folders that no delivery holds: what a killed or crashed delivery
    /// left. For start-up. Never throws; returns how many it removed.
    static std::size_t removeLeftovers();

private:
    std::filesystem::path path_;
    int lock_ = -1;
};

} // namespace TessalyCore
