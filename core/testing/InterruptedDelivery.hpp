#pragma once

#include "core/delivery/DeliveryManifest.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/print/SHA256.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/TemporaryName.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace TessalyCoreTest {

/// What a delivery of the run `runId` killed part-way leaves in `place`: its lock file, held by no
/// one, and its staging folder with its manifest and the delivery document `document` still to go
/// in (the replaced document gone, no prints). Returns the staging folder.
inline std::filesystem::path leaveInterruptedDelivery(const std::filesystem::path& place, const std::string& runId,
                                                      const std::string& document) {
    namespace fs = std::filesystem;
    fs::create_directories(place);
    std::ofstream(place / TessalyCore::PlaceJudgement::lockName) << "";
    const fs::path staging = place / Support::TemporaryName::make(TessalyCore::FolderPlacement::stagingKind);
    fs::create_directory(staging);
    std::ofstream(staging / TessalyCore::PlaceJudgement::documentName, std::ios::binary) << document;
    struct stat facts {};
    ::stat((staging / TessalyCore::PlaceJudgement::documentName).c_str(), &facts);
    TessalyCore::DeliveryManifest manifest{runId, {}, {TessalyCore::PlaceJudgement::documentName,
                                                      TessalyCore::SHA256::hex(document),
                                                      static_cast<std::int64_t>(facts.st_dev),
                                                      static_cast<std::int64_t>(facts.st_ino)}};
    const Support::FileDescriptor folder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    manifest.write(folder.get(), place.string());
    return staging;
}

} // namespace TessalyCoreTest
