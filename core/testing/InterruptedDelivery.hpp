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
/// it replaces, as the record names it. Returns the staging folder. With `whileCopying`, killed
/// while it copied the first print into its staging folder instead: the record as it was written
/// once the folder was made, and that copy cut short, still its owner's alone.
inline std::filesystem::path leaveInterruptedDelivery(const TessalyCore::DeliveryLedger& ledger,
                                                      const TessalyCore::PrintRun& run,
                                                      const std::filesystem::path& root,
                                                      const std::vector<std::string>& levels,
                                                      bool whileCopying = false) {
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
    bool written = false;
    placement.stage(contents, [&](const PlacementRecord& staged) {
        if (!whileCopying || !written) ledger.write(key, staged);
        written = true;
    });
    const fs::path staging = place / record.staging;
    if (whileCopying) {
        const std::string first = contents.prints.front().file;
        for (const auto& entry : fs::directory_iterator(staging / "in"))
            if (entry.path().filename() != first) fs::remove(entry.path());
        fs::resize_file(staging / "in" / first, fs::file_size(staging / "in" / first) / 2);
        fs::permissions(staging / "in" / first, fs::perms::owner_read | fs::perms::owner_write);
    }
    return staging;
}

} // namespace TessalyCoreTest
