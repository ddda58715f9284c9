#pragma once

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/PlaceReach.hpp"
#include "core/delivery/PlacementRecord.hpp"
#include "core/print/PrintRun.hpp"
#include "core/print/SHA256.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/TemporaryName.hpp"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

namespace TessalyCoreTest {

/// What a delivery of `run`'s passed prints into the place `root`/`levels` killed after it staged
/// its copies leaves: the engineer's record of it in `ledger`, and its staging folder in the place
/// holding every copy whole, nothing moved in yet. A delivery of another run found there is the one
/// it replaces, as the record names it. Returns the staging folder.
inline std::filesystem::path leaveInterruptedDelivery(const TessalyCore::DeliveryLedger& ledger,
                                                      const TessalyCore::PrintRun& run,
                                                      const std::filesystem::path& root,
                                                      const std::vector<std::string>& levels) {
    namespace fs = std::filesystem;
    using namespace TessalyCore;
    fs::path place = root;
    for (const auto& level : levels)
        place /= level;
    const DeliveryContents contents = DeliveryContents::of(run, false);
    PlacementRecord record;
    record.place = place.string();
    record.root = root.string();
    record.levels = levels;
    record.runId = run.id;
    record.printedAt = run.startedAt;
    for (const auto& print : contents.prints)
        record.placed.push_back({print.file, print.sha256});
    for (const auto& receipt : contents.receipts)
        record.placed.push_back({receipt.name, contents.digests.at(receipt.name)});
    record.document = {PlaceJudgement::documentName, SHA256::hex(contents.document)};
    if (const auto found = PlaceReach::driveOf(root, levels)) {
        record.drive = found->drive;
        record.driveDepth = found->depth;
    }
    if (const auto there = PlaceJudgement::ofFolder(place, false, run, contents.digests)) {
        record.present = there->present;
        if (there->document && there->readable && there->runId != run.id) {
            record.replacedRunId = there->runId;
            record.replacedPrintedAt = there->startedAt;
            record.replaced = there->replaced;
            record.replacedDocument = there->documentFile;
        }
    } else {
        record.madePlace = true;
        fs::create_directories(place);
    }
    record.staging = Support::TemporaryName::make(FolderPlacement::stagingKind);
    record.staged = false;
    const DeliveryLedger::Key key{DeliveryLedger::keyOf(place.string())};
    ledger.write(key, record);
    const Support::FileDescriptor folder(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderPlacement placement(folder.get(), place, record);
    placement.stage(contents, [&](const PlacementRecord& staged) { ledger.write(key, staged); });
    return place / record.staging;
}

} // namespace TessalyCoreTest
