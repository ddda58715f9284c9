#include "core/delivery/FolderDelivery.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/PlaceReach.hpp"
#include "core/delivery/PlaceTaking.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/RecordCarrying.hpp"
#include "core/delivery/RecoveryWords.hpp"
#include "core/print/SHA256.hpp"

#include <fmt/core.h>
#include <fmt/ranges.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// What a delivery bringing `contents` to `where` records before it changes anything there.
PlacementRecord recordOf(const PrintRun& run, const DeliveryContents& contents, const DeliveryPlan& plan,
                         const fs::path& where, const PlaceChoice& choice, const std::optional<PlaceJudgement>& now,
                         const DeliveryName& name) {
    PlacementRecord record{.place = where.string(), .root = plan.site.root.string(), .runId = run.id,
                           .printedAt = run.startedAt,
                           .document = {PlaceJudgement::documentName, SHA256::hex(contents.document)},
                           .staging = name.staging,
                           .madePlace = !now, .staged = false};
    for (const auto& level : where.lexically_relative(plan.site.root))
        if (level != "." && !level.empty()) record.levels.push_back(level.string());
    if (const auto found = PlaceReach::driveOf(plan.site.root, record.levels)) {
        record.drive = found->drive;
        record.driveDepth = found->depth;
    }
    for (const auto& receipt : contents.prints)
        record.placed.push_back({*ProvenCopy::deliveredName(receipt.file), receipt.sha256});
    for (const auto& receipt : contents.receipts)
        record.placed.push_back({receipt.name, contents.digests.at(receipt.name)});
    if (!now) return record;
    record.present = now->present;
    // This run's own document there leaves first as a replaced one would: the new one, whatever
    // the selection, arrives last.
    if (now->documentFile && (choice.replacing || (now->readable && now->runId == run.id)))
        record.replacedDocument = now->documentFile;
    if (choice.replacing) {
        record.replacedRunId = now->runId;
        record.replacedPrintedAt = now->startedAt;
        record.replaced = now->replaced;
    }
    return record;
}

} // namespace

DeliveryPlan::Outcome FolderDelivery::carry(const PrintRun& run, const DeliveryContents& contents,
                                            const DeliveryPlan& plan, DeliveryPlan::Clash clash,
                                            const DeliveryLedger& ledger) {
    DeliveryPlan::Outcome result;
    auto taken = PlaceTaking::take(plan, run, clash, contents.digests, ledger);
    result.finished = std::move(taken.lines);
    const PlaceChoice& choice = taken.choice;
    const fs::path& where = choice.where;
    // Written, rewritten and removed under the name the taking gave, whatever the folders above
    // the place lead to meanwhile: the key its place is held by.
    const DeliveryName& name = taken.name;
    const PlacementRecord record = recordOf(run, contents, plan, where, choice, taken.now, name);
    // Written and synced before the first change to the place: from here on, whatever stops
    // this delivery, the record alone says what to finish or take back.
    ledger.write(name.key, record);
    FolderWalk* const walk = taken.walk.get();
    try {
        // Made only below what the judgement reached, and only while that is still where it was:
        // a level moved or a drive unmounted since leaves the path leading elsewhere, and nothing
        // goes there. A move from here on is the placement's to tell, before the document.
        taken.stillThere("the delivery began");
        walk->make();
        // A place made here (as the tree makes folders) must have stayed empty of anyone else's.
        if (record.madePlace && !PlaceJudgement::namesIn(walk->fd()).empty())
            throw DeliveryError::placeBlocked(where.string());
    } catch (...) {
        taken.walk.reset();
        ledger.remove(name.key);
        throw;
    }
    // What the look under the hold read of the place's files serves the look before each one
    // moves while the file is unchanged: a read of its bytes follows it either way.
    FolderPlacement placement(walk->fd(), where, record,
                              taken.now ? taken.now->reads : std::map<std::string, ProvenCopy::Read>{});
    try {
        result.withoutReceiptDocument =
            placement.stage(contents, [&](const PlacementRecord& staged) { ledger.write(name.key, staged); });
        if (placement.record().placed.size() != record.placed.size()) ledger.write(name.key, placement.record());
    } catch (...) {
        if (placement.record().staged == true)
            RecordCarrying::temporaryGoes(ledger, name.key, placement.record());
        if (placement.cleanUp(false) != FolderPlacement::Left::ours) ledger.remove(name.key);
        throw;
    }
    fs::path delivered = where;
    try {
        placement.forward(false, [&] {
            // The place checked against its name before its document goes in: a place moved away
            // is told where it went; one removed, or on a drive taken away, takes nothing more.
            if (const auto moved = walk->movedTo()) {
                if (moved->empty())
                    throw DeliveryError::fileSystem(fmt::format(
                        "'{}' was removed, or its drive taken away, while the delivery ran", where.string()));
                delivered = *moved;
            }
        });
    } catch (const DeliveryError& error) {
        const auto taken = placement.back();
        std::string reason = error.description();
        for (const auto& line : placement.said())
            reason += "; " + line;
        if (!taken.unplaced.empty())
            throw DeliveryError::unfinished(where.string(), reason,
                                            fmt::format("'{}' cannot go back there", fmt::join(taken.unplaced, "', '")));
        // Its temporary, which the drive did not let go, is the record's to clear at the next start.
        RecordCarrying::temporaryGoes(ledger, name.key, placement.record());
        if (placement.cleanUp(false) != FolderPlacement::Left::ours) ledger.remove(name.key);
        if (!placement.touched() && taken.unproven.empty() && placement.said().empty()) throw;
        throw DeliveryError::takenBack(where.string(), reason, RecoveryWords::restored(record, {}, taken.unproven));
    }
    // Looked at again once the document is in: a move after that look, before the document's
    // rename, took the document along with the folder held, and the words say where it is now.
    const auto moved = walk->movedTo();
    const bool unreached = moved && moved->empty();
    delivered = moved && !unreached ? *moved : where;
    for (const auto& line : placement.said())
        result.finished.push_back(line);
    const FolderPlacement::Left left = placement.cleanUp(false);
    switch (left) {
    case FolderPlacement::Left::ours:
        // The delivery is whole; the drive did not let its temporary go (read-only now, failing):
        // the record stays, and the next start or delivery there clears it.
        result.finished.push_back(fmt::format("'{}', the delivery's temporary folder, could not be removed yet; "
                                              "Tessaly keeps its record and removes it when it can",
                                              (delivered / record.staging).string()));
        // Whole, so History hears what it replaced; the record is the next start's to clear.
        if (!record.replacedRunId.empty() && placement.met())
            result.replaced = DeliveryRecord::Replaced{record.replacedRunId, record.place};
        break;
    case FolderPlacement::Left::others:
        result.finished.push_back(fmt::format("'{}' holds what Tessaly did not put there; it stays as it is",
                                              (delivered / record.staging).string()));
        break;
    case FolderPlacement::Left::nothing:
        break;
    }
    // What an interrupted delivery of ours left here, which Replace takes away with the delivery it
    // replaces: its prints went with the replaced files, its staging folder goes now.
    if (choice.replacing)
        for (const auto& staging : taken.now->leftStaging)
            if (!FolderPlacement::removeLeft(walk->fd(), staging))
                result.finished.push_back(fmt::format(
                    "'{}', the temporary folder of an interrupted delivery, was not taken away whole: it holds what "
                    "Tessaly cannot prove its own now, and stays as it is",
                    (delivered / staging.name).string()));
    // Left whole in the ledger for the caller, which clears it once it has kept what it tells.
    if (left != FolderPlacement::Left::ours) result.record = placement.record();
    result.name = name;
    walk->keep();
    if (unreached)
        result.finished.push_back(fmt::format("'{}' was removed, or its drive taken away, as the delivery's document "
                                              "went in: the delivery is whole in that folder, which no path leads to now",
                                              where.string()));
    else if (delivered != where)
        result.finished.push_back(fmt::format("'{}' was moved while the delivery ran: the delivery is whole in '{}'",
                                           where.string(), delivered.string()));
    for (const auto& receipt : contents.prints)
        result.paths.push_back((delivered / *ProvenCopy::deliveredName(receipt.file)).string());
    result.paths.push_back((delivered / PlaceJudgement::documentName).string());
    // What the placement met, not what the judgement expected: a place emptied meanwhile replaced nothing.
    if (choice.replacing && choice.replacing->document && placement.met())
        result.replaced = DeliveryRecord::Replaced{choice.replacing->runId, where.string()};
    return result;
}

} // namespace TessalyCore
