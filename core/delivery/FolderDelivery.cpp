#include "core/delivery/FolderDelivery.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/PlaceReach.hpp"
#include "core/delivery/PlaceTaking.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/RecordCarrying.hpp"
#include "core/delivery/RecoveryWords.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/print/SHA256.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <fmt/ranges.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// What a delivery bringing `contents` to `where` records before it changes anything there.
PlacementRecord recordOf(const PrintRun& run, const DeliveryContents& contents, const DeliveryPlan& plan,
                         const fs::path& where, const PlaceChoice& choice, const std::optional<PlaceJudgement>& now,
                         const DeliveryName& name, int place) {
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
    const bool ownThere = now->readable && now->runId == run.id;
    if (now->documentFile && (choice.replacing || ownThere)) record.replacedDocument = now->documentFile;
    if (choice.replacing) {
        record.replacedRunId = now->runId;
        record.replacedPrintedAt = now->startedAt;
        record.replaced = now->replaced;
    } else if (ownThere && place >= 0) {
        // A document carries the day it was written: this run's own receipt document from a
        // delivery on another day, the one this delivery brings in all but that day, goes as a
        // replaced delivery's would. Any other change to it (a client's note) is someone's, and
        // stays.
        for (const auto& file : now->replaced) {
            const auto brought = std::find_if(contents.receipts.begin(), contents.receipts.end(),
                                              [&](const DeliveryContents::Receipt& r) { return r.name == file.name; });
            std::string text;
            if (brought != contents.receipts.end() &&
                ProvenCopy::digestAt(place, file.name, &text, PlaceJudgement::documentLimit) == file.sha256 &&
                KeloDocText::withoutDay(text) == KeloDocText::withoutDay(brought->text))
                record.replaced.push_back(file);
        }
    }
    return record;
}

} // namespace

namespace {

// One folder delivery as it goes, from its taking to what it tells: each step below reads what the
// steps before it left here.
struct Carrying {
    const DeliveryContents& contents;
    const DeliveryLedger& ledger;
    PlaceTaking taken;
    PlacementRecord record;
    DeliveryPlan::Outcome result{};
    std::optional<FolderPlacement> placement{};
    fs::path delivered{};           ///< where the delivery is whole, as the last look found it
    std::vector<std::string> stays{}; ///< temporaries of forgotten deliveries that did not go whole

    const fs::path& where() const { return taken.choice.where; }
    const DeliveryName& name() const { return taken.name; }
    FolderWalk& walk() const { return *taken.walk; }
};

// The record written and synced before the first change to the place, then the place made below
// what the judgement reached: from here on, whatever stops the delivery, the record alone says what
// to finish or take back. Written, rewritten and removed under the name the taking gave.
void begin(Carrying& c) {
    c.ledger.write(c.name().key, c.record);
    try {
        c.taken.stillThere("the delivery began");
        c.walk().make();
        // A place made here (as the tree makes folders) must have stayed empty of anyone else's.
        if (c.record.madePlace && !PlaceJudgement::namesIn(c.walk().fd()).empty())
            throw DeliveryError::placeBlocked(c.where().string());
    } catch (...) {
        c.taken.walk.reset();
        c.ledger.remove(c.name().key);
        throw;
    }
}

// The copies staged in the delivery's own temporary. What the look under the hold read of the
// place's files serves the look before each one moves while the file is unchanged.
void stage(Carrying& c) {
    c.placement.emplace(c.walk().fd(), c.where(), c.record,
                        c.taken.now ? c.taken.now->reads : std::map<std::string, ProvenCopy::Read>{});
    FolderPlacement& placement = *c.placement;
    try {
        c.result.withoutReceiptDocument =
            placement.stage(c.contents, [&](const PlacementRecord& staged) { c.ledger.write(c.name().key, staged); });
        if (placement.record().placed.size() != c.record.placed.size())
            c.ledger.write(c.name().key, placement.record());
    } catch (...) {
        if (placement.record().staged == true)
            RecordCarrying::temporaryGoes(c.ledger, c.name().key, placement.record());
        if (placement.cleanUp(false) != FolderPlacement::Left::ours) c.ledger.remove(c.name().key);
        throw;
    }
}

// The copies placed and the document put in last, the place looked at right before; one that stops
// part-way is taken back to what the place held.
void place(Carrying& c) {
    FolderPlacement& placement = *c.placement;
    c.delivered = c.where();
    try {
        placement.forward(false, [&] {
            // A place moved away is told where it went; one removed, or on a drive taken away,
            // takes nothing more.
            if (const auto moved = c.walk().movedTo()) {
                if (moved->empty()) throw DeliveryError::fileSystem(RecoveryWords::placeUnreached(c.where().string()));
                c.delivered = *moved;
            }
        });
    } catch (const DeliveryError& error) {
        const auto taken = placement.back();
        std::string reason = error.description();
        for (const auto& line : placement.said())
            reason += "; " + line;
        const std::string where = c.where().string();
        if (!taken.unplaced.empty())
            throw DeliveryError::unfinished(where, reason,
                                            fmt::format("'{}' cannot go back there", fmt::join(taken.unplaced, "', '")));
        // Its temporary, which the drive did not let go, is the record's to clear at the next start.
        RecordCarrying::temporaryGoes(c.ledger, c.name().key, placement.record());
        if (placement.cleanUp(false) != FolderPlacement::Left::ours) c.ledger.remove(c.name().key);
        if (!placement.touched() && taken.unproven.empty() && placement.said().empty()) throw;
        throw DeliveryError::takenBack(where, reason, RecoveryWords::restored(c.record, {}, taken.unproven));
    }
    for (const auto& line : placement.said())
        c.result.finished.push_back(line);
}

// The temporaries go: the delivery's own, then, for a Replace, those of deliveries whose record the
// engineer forgot, which it takes away with the delivery it replaces (their prints went with the
// replaced files). What Tessaly knew it placed here is let go once none of it is left.
void tidy(Carrying& c) {
    const std::string staging = (c.delivered / c.record.staging).string();
    switch (c.placement->cleanUp(false)) {
    case FolderPlacement::Left::ours:
        // Whole, but the drive did not let its temporary go (read-only now, failing): the record
        // stays for the next start or delivery there to clear.
        c.result.finished.push_back(RecoveryWords::ownTemporaryStays(staging));
        break;
    case FolderPlacement::Left::others:
        c.result.finished.push_back(RecoveryWords::othersInOwnTemporary(staging));
        [[fallthrough]];
    case FolderPlacement::Left::nothing:
        // Left whole in the ledger for the caller, which clears it once it has kept what it tells.
        c.result.record = c.placement->record();
        break;
    }
    const bool replacing = c.taken.choice.replacing.has_value();
    const auto& now = c.taken.now;
    if (replacing)
        for (const auto& left : now->leftStaging)
            if (!FolderPlacement::removeLeft(c.walk().fd(), left)) {
                c.stays.push_back(left.name);
                c.result.finished.push_back(RecoveryWords::leftStagingStays((c.delivered / left.name).string()));
            }
    if (!now) return;
    for (const auto& forgotten : c.taken.forgotten) {
        const auto& found = now->knownFound;
        const bool here = std::find(found.begin(), found.end(), forgotten.record.staging) != found.end();
        const bool stayed = std::find(c.stays.begin(), c.stays.end(), forgotten.record.staging) != c.stays.end();
        if ((!here || (replacing && c.placement->met())) && !stayed) c.ledger.forgetForgotten(forgotten.id);
    }
}

// What the engineer and History hear: where the delivery is whole, what a Replace took away and
// left, and what it replaced, from the one source that says what the placement met.
void tell(Carrying& c) {
    // Looked at again once the document is in: a move after that look, before the document's
    // rename, took the document along with the folder held, and the words say where it is now.
    const auto moved = c.walk().movedTo();
    const bool unreached = moved && moved->empty();
    c.delivered = moved && !unreached ? *moved : c.where();
    tidy(c);
    c.result.name = c.name();
    c.walk().keep();
    const std::string where = c.where().string();
    if (unreached)
        c.result.finished.push_back(RecoveryWords::placeUnreachedAsDocumentWentIn(where));
    else if (c.delivered != c.where())
        c.result.finished.push_back(RecoveryWords::placeMovedWhileDelivering(where, c.delivered.string()));
    for (const auto& receipt : c.contents.prints)
        c.result.paths.push_back((c.delivered / *ProvenCopy::deliveredName(receipt.file)).string());
    c.result.paths.push_back((c.delivered / PlaceJudgement::documentName).string());
    const auto& replacing = c.taken.choice.replacing;
    if (!replacing || !c.taken.now) return;
    std::vector<std::string> temporaries;
    for (const auto& left : c.taken.now->leftStaging)
        if (std::find(c.stays.begin(), c.stays.end(), left.name) == c.stays.end()) temporaries.push_back(left.name);
    c.result.account = RecoveryWords::replacing(c.delivered.string(), c.record, temporaries, c.taken.now->kept);
    // What the placement met, not what the judgement expected: a place emptied meanwhile replaced nothing.
    if (replacing->document && c.placement->met())
        c.result.replaced = DeliveryRecord::Replaced{replacing->runId, where};
}

} // namespace

DeliveryPlan::Outcome FolderDelivery::carry(const PrintRun& run, const DeliveryContents& contents,
                                            const DeliveryPlan& plan, DeliveryPlan::Clash clash,
                                            const DeliveryLedger& ledger) {
    auto taken = PlaceTaking::take(plan, run, clash, contents.digests, ledger);
    const auto record = recordOf(run, contents, plan, taken.choice.where, taken.choice, taken.now, taken.name,
                                 taken.walk ? taken.walk->fd() : -1);
    Carrying c{contents, ledger, std::move(taken), record};
    c.result.finished = std::move(c.taken.lines);
    begin(c);
    stage(c);
    place(c);
    tell(c);
    return std::move(c.result);
}

} // namespace TessalyCore
