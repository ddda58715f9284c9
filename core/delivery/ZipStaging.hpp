#pragma once

#include "core/delivery/StagingFolder.hpp"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace TessalyCore {

/// The folder a zip delivery is put together in before it is packed: a staging folder of ours
/// (Support::TemporaryName) in the user's private temporary folder. The delivery holds a lock on
/// it while it works, so the clean-up at start-up removes only what an interrupted delivery
/// left, never the folder of a delivery under way in another process.
class ZipStaging {
public:
    /// The prefix of the staging folders of earlier versions, which the clean-up removes too.
    static constexpr std::string_view prefix = "tessaly-zip-";

    /// A new empty folder, held until destroyed. Throws DeliveryError::fileSystem.
    ZipStaging();

    const std::filesystem::path& path() const { return folder_.path(); }

    /// Removes the staging folders that no delivery holds: what a killed or crashed delivery
    /// left. For start-up. Never throws; returns how many it removed.
    static std::size_t removeLeftovers();

private:
    StagingFolder folder_;
};

} // namespace TessalyCore
