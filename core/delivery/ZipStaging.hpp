#pragma once

#include "support/files/StateFolder.hpp"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace TessalyCore {

/// The folder a zip delivery is packed in: a new folder of ours (0700) in "staging" of the user's
/// own state folder, where only this user writes (never $TMPDIR, where another user may make the
/// folder first), locked while this object lives so that the clean-up takes only what an
/// interrupted delivery left; destroyed, it is removed with all in it.
class ZipStaging {
public:
    /// The prefix of the staging folders of earlier versions, which the clean-up removes too.
    static constexpr std::string_view prefix = "tessaly-zip-";

    /// A new empty folder, held until destroyed. Throws DeliveryError::fileSystem.
    ZipStaging();
    ~ZipStaging();
    ZipStaging(const ZipStaging&) = delete;
    ZipStaging& operator=(const ZipStaging&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Where the staging folders are made: "staging" in the ledger's state folder.
    static Support::StateFolder parent();

    /// Removes the staging folders no delivery holds, which a killed one left; how many.
    static std::size_t removeLeftovers();

private:
    std::filesystem::path path_;
    int lock_ = -1;
};

} // namespace TessalyCore
