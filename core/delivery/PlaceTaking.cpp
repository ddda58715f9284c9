#include "core/delivery/PlaceTaking.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/DeliveryRecovery.hpp"
#include "support/files/TemporaryName.hpp"

#include <algorithm>
#include <filesystem>
#include <fmt/core.h>
#include <fmt/ranges.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// Throws unless `now`, the chosen place judged again, still holds what the choice was made on.
void checkStill(const PlaceChoice& choice, const std::optional<PlaceJudgement>& now, const PrintRun& run) {
    const std::string place = choice.where.string();
    if (choice.replacing) {
        // Nothing there at all: not another delivery's doing, but a drive taken away, or the place
        // moved or removed, since the question.
        if (!now) throw DeliveryError::placeGone(place);
        if (now->document && !now->readable && !now->sameDelivery(*choice.replacing))
            throw DeliveryError::placeBlocked(place);
        if (now && !now->sameDelivery(*choice.replacing)) {
            // The same document, but a file it names saved over since (a client's edit): that
            // file is named for what it is, not taken for another delivery.
            const bool sameDocument = now->document == choice.replacing->document && now->runId == choice.replacing->runId &&
                                      now->documentFile == choice.replacing->documentFile;
            for (const auto& file : choice.replacing->replaced)
                if (sameDocument && std::find(now->kept.begin(), now->kept.end(), file.name) != now->kept.end())
                    throw DeliveryError::notOurs(place, file.name);
        }
        if (!now || !now->sameDelivery(*choice.replacing)) throw DeliveryError::placeTaken(place);
        if (!now->replaceable()) PlaceChoice::refuseReplace(choice.where, *now);
        return;
    }
    if (!now) return;
    if (now->document && !now->readable) throw DeliveryError::placeBlocked(place);
    if (now->document && !PlaceChoice::ownDelivery(*now, run)) throw DeliveryError::placeTaken(place);
    if (!now->clashing.empty()) throw DeliveryError::placeBlocked(place, now->clashing);
    // No document goes in beside what a delivery of ours left there unnamed.
    if (now->left()) throw DeliveryError::leftBehind(place, now->leftWords());
}

// Throws unless `now`, the place `plan` met an interrupted delivery at judged again once the
// engineer's record of it was carried out, holds one of the two runs its question named, whole,
// or nothing of another delivery.
void checkRecovered(const DeliveryPlan& plan, const PrintRun& run, const std::optional<PlaceJudgement>& now) {
    const auto& interrupted = *plan.interrupted;
    if (!now || !now->document) return;
    // A document that is no delivery's is someone's file under its name, not a delivery.
    if (!now->readable) throw DeliveryError::placeBlocked(plan.site.place.string(), PlaceJudgement::documentName);
    if (now->runId != interrupted.runId && now->runId != run.id &&
        (interrupted.replacedRunId.empty() || now->runId != interrupted.replacedRunId))
        throw DeliveryError::placeTaken(plan.site.place.string());
}

// Holds `choice`'s place at `site` for a delivery of `run` bringing `digests`, carries out what
// the engineer's record says was interrupted there, and judges it again.
PlaceTaking held(const DeliverySite& site, PlaceChoice choice, const PrintRun& run,
                 const std::map<std::string, std::string>& digests, const DeliveryLedger& ledger) {
    PlaceTaking taken{{}, std::move(choice), {}, std::nullopt, {}, {}};
    const std::string where = taken.choice.where.string();
    // A new delivery's place goes by the key its name resolves to, resolved here once: the
    // delivery is named by it, and by the temporary it will be made under, from here on.
    taken.name = {{DeliveryLedger::keyOf(where)}, where, run.id,
                  Support::TemporaryName::make(PlaceJudgement::stagingKind)};
    const DeliveryLedger::Key& own = taken.name.key;
    taken.hold = ledger.hold(own, where);
    // Every record read once, under the place's own hold: the one kept under its key, and one
    // written for it under another (a folder above moved or made a link since), found by its place
    // as it spells it. A ledger folder that cannot be used is refused in the ledger's own words, the
    // same for every place.
    std::vector<std::pair<DeliveryLedger::Key, std::optional<PlacementRecord>>> kept;
    for (auto& entry : ledger.all()) {
        if (entry.key == own || entry.key.name.empty()) {
            if (!entry.record) throw DeliveryError::fileSystem(entry.error);
            kept.insert(kept.begin(), {own, std::move(entry.record)});
        } else if (entry.record && DeliveryLedger::spells(entry.record->place, where)) {
            kept.emplace_back(entry.key, std::nullopt);
        }
    }
    // What the engineer's record says was interrupted here is carried out before the place is
    // judged, which would otherwise see it half-way. The delivery waits for its own place.
    bool interrupted = false;
    for (auto& [key, record] : kept) {
        const auto hold = key == own ? taken.hold : ledger.hold(key, where);
        // One kept under another key is read under its own hold: a delivery there may have ended.
        if (!(key == own)) record = ledger.read(key);
        if (!record) continue;
        auto lines = DeliveryRecovery::at(ledger, key, *record, hold, DeliveryRecovery::By::delivery, {},
                                          PlaceReach::startWait, false);
        taken.lines.insert(taken.lines.end(), lines.begin(), lines.end());
        // Carried out, it is gone; kept (a place away, a record that cannot be carried out), it stays.
        interrupted = interrupted || ledger.read(key);
    }
    if (interrupted) throw DeliveryError::stillInterrupted(where, fmt::format("{}", fmt::join(taken.lines, "; ")));
    // Reached once and judged through what was reached: the carrying writes in the very folder
    // judged, and makes what is missing only below it.
    const fs::path folder = site.archive ? taken.choice.where.parent_path() : taken.choice.where;
    // A folder that cannot be made is named as the engineer knows it: an archive's folder, a place.
    taken.walk = std::make_unique<FolderWalk>(site.root, folder, site.archive ? folder : taken.choice.where);
    // What this Tessaly knows it placed there, read again under the hold: a Forget meanwhile adds to it.
    DeliverySite under = site;
    under.known.clear();
    taken.forgotten = ledger.forgotten(where);
    for (const auto& forgotten : taken.forgotten)
        under.known.push_back(forgotten.record);
    if (taken.walk->reached()) taken.now = under.judge(taken.walk->fd(), taken.choice.where, run, digests);
    return taken;
}

} // namespace

void PlaceTaking::stillThere(const std::string& what) const {
    const auto moved = walk ? walk->movedTo() : std::nullopt;
    if (!moved) return;
    const std::string place = choice.where.string(), level = walk->held().string();
    const std::string named = level == place ? "'" + place + "'" : fmt::format("'{}', on the way to '{}',", level, place);
    throw DeliveryError::fileSystem(RecoveryWords::placeLeftBefore(named, moved->string(), what));
}

PlaceChoice PlaceTaking::first(const DeliveryPlan& plan, const PrintRun& run, DeliveryPlan::Clash clash,
                               const std::map<std::string, std::string>& digests) {
    if (plan.interrupted) return {plan.site.place};
    return PlaceChoice::of(plan.site, plan.judged, run, clash, digests);
}

PlaceTaking PlaceTaking::take(const DeliveryPlan& plan, const PrintRun& run, DeliveryPlan::Clash clash,
                              const std::map<std::string, std::string>& digests, const DeliveryLedger& ledger) {
    PlaceTaking taken = held(plan.site, first(plan, run, clash, digests), run, digests, ledger);
    if (plan.interrupted) {
        // The question named the interrupted delivery's two runs: the place holds one of them now,
        // whole, or another delivery came meanwhile. The choice is made on it as it is now.
        checkRecovered(plan, run, taken.now);
        taken.choice = PlaceChoice::of(plan.site, taken.now, run, clash, digests);
        if (taken.choice.where != plan.site.place) {
            // Keep Both once the record was carried out: the name beside is taken as any choice
            // is (held, its own record carried out, judged again), the place left as it is now.
            PlaceTaking there = held(plan.site, std::move(taken.choice), run, digests, ledger);
            there.lines.insert(there.lines.begin(), taken.lines.begin(), taken.lines.end());
            checkStill(there.choice, there.now, run);
            return there;
        }
    }
    checkStill(taken.choice, taken.now, run);
    return taken;
}

} // namespace TessalyCore
