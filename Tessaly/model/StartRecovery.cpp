#include "Tessaly/model/StartRecovery.hpp"

#include "Tessaly/model/Delivering.hpp"
#include "Tessaly/model/ModelText.hpp"
#include "Tessaly/model/StoreFiles.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/ForgottenDeliveries.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/RecoveryWords.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "support/concurrency/BoundedWork.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/HomePath.hpp"
#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <chrono>
#include <fcntl.h>
#include <fmt/format.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace TessalyModel {

namespace {

using namespace TessalyCore;
namespace fs = std::filesystem;

/// The name earlier versions gave the folder a Replace set the replaced delivery aside in.
constexpr const char* setAsidePrefix = ".tessaly-replaced-";

constexpr const char* recoveredNote =
    "recorded at start from Tessaly's record of the delivery: Tessaly stopped before History kept it";

// The newest record that names `place` among its places; nullptr when none does.
const DeliveryRecord* newestAt(const std::vector<DeliveryRecord>& records, const std::string& place) {
    const DeliveryRecord* newest = nullptr;
    for (const auto& record : records) {
        const auto places = record.places();
        if (std::find(places.begin(), places.end(), place) == places.end()) continue;
        if (!newest || record.deliveredAt > newest->deliveredAt) newest = &record;
    }
    return newest;
}

// The label of the destination `placed` went to, as the engineer set it; the root alone where
// no destination of theirs has that root now.
std::string labelOf(const PlacementRecord& placed, const std::vector<DeliveryDestination>& known) {
    const auto kind = placed.archive ? DeliveryDestination::Kind::zip : DeliveryDestination::Kind::folder;
    for (const auto& destination : known)
        if (destination.kind == kind && fs::path(Support::HomePath::expand(destination.root)).lexically_normal() ==
                                            fs::path(placed.root).lexically_normal())
            return destination.label();
    return placed.archive ? DeliveryDestination::zip(placed.root).label()
                          : DeliveryDestination::folder(placed.root, "").label();
}

// The run `runId` by its print time: as the store knows it, else as the record says it.
std::string runNamed(const std::vector<PrintRun>& runs, const std::string& runId, const std::string& printedAt) {
    const bool known = std::any_of(runs.begin(), runs.end(), [&](const PrintRun& run) { return run.id == runId; });
    if (known || printedAt.empty()) return ModelText::runNamed(runs, runId);
    return "the run printed " + ModelText::timeText(printedAt);
}

// What a record carried out (at this start, by the road, by a delivery's taking or at another
// start) tells History: the delivery it finished, with the run the record names as replaced, as
// of when it was carried out. False when it could not be kept, so the outcome stays in the ledger
// and the next start tells it again.
bool keepFinished(const StartRecovery::Recovery& recovery, const DeliveryOutcome& outcome,
                  StartRecovery::Recovered& recovered) {
    const PlacementRecord& placed = outcome.record;
    // The delivery by the name it was carried under (a note of an earlier version: its record's).
    const DeliveryName name = outcome.named();
    auto& records = recovered.deliveries;
    const DeliveryRecord* before = newestAt(records, placed.place);
    const auto run = std::find_if(recovery.runs.begin(), recovery.runs.end(),
                                  [&](const PrintRun& each) { return each.id == placed.runId; });
    if (run == recovery.runs.end()) {
        // Another Tessaly's delivery (the road's, or of a run this store lost): History cannot
        // show it, and no longer shows the delivery it recorded there as delivered.
        if (before && before->runId != placed.runId) recovered.absent.push_back({before->id, placed.place});
        return true;
    }
    // Kept already: History names this very delivery (its place, run and temporary), the stop
    // having come after History kept it, before its record was cleared.
    if (std::any_of(records.begin(), records.end(), [&](const DeliveryRecord& each) {
            return each.names(name.runId, name.made());
        }))
        return true;
    // A delivery History keeps that replaced this one there afterwards (its taking finished it, or
    // it came once the record was carried out). Not the one this delivery itself replaced there,
    // which came before it, unless it was made after the record was carried out.
    const DeliveryRecord* replacer = nullptr;
    for (const auto& record : records)
        if (record.replaced && record.runId != placed.runId &&
            (record.runId != placed.replacedRunId || record.deliveredAt > outcome.at))
            for (const auto& entry : *record.replaced)
                if (entry.runId == placed.runId && entry.place == placed.place &&
                    (!replacer || record.deliveredAt < replacer->deliveredAt))
                    replacer = &record;
    // Records of earlier versions name no delivery: one of its run there, unnamed, is taken for it.
    if (!replacer && before && before->runId == placed.runId && !before->made) return true;
    const auto kept = std::find_if(records.begin(), records.end(), [&](const DeliveryRecord& each) {
        const auto places = each.places();
        return each.runId == placed.runId && !each.made &&
               std::find(places.begin(), places.end(), placed.place) != places.end();
    });
    if (replacer && kept != records.end()) return true;
    const auto at = Support::parseInternetDateTime(outcome.at);
    DeliveryRecord record{recovery.newUUID(), run->id, run->session, Support::internetDateTime(at ? *at : recovery.now),
                          {labelOf(placed, recovery.known)}, {}, std::nullopt, recovery.sentTo, run->specIds,
                          recoveredNote};
    if (placed.archive) {
        record.paths.push_back(placed.place);
    } else {
        std::set<std::string> prints;
        for (const auto& receipt : run->receipts)
            if (const auto name = ProvenCopy::deliveredName(receipt.file)) prints.insert(*name);
        for (const auto& file : placed.placed)
            if (prints.count(file.name)) record.paths.push_back((fs::path(placed.place) / file.name).string());
        record.paths.push_back((fs::path(placed.place) / placed.document.name).string());
    }
    // Never after the delivery that replaced it there, never before what History shows there.
    if (replacer)
        record.deliveredAt = std::min(record.deliveredAt, replacer->deliveredAt);
    else if (before)
        record.deliveredAt = std::max(record.deliveredAt, before->deliveredAt);
    if (!placed.replacedRunId.empty())
        record.replaced = std::vector<DeliveryRecord::Replaced>{{placed.replacedRunId, placed.place}};
    record.made = std::vector<DeliveryRecord::Made>{name.made()};
    try {
        recovery.store.saveDelivery(record);
    } catch (const std::exception& error) {
        recovered.lines.push_back(fmt::format(
            "the delivery of {} to {} is whole, but History could not keep it: {}; Tessaly keeps what became of it "
            "and tells History at its next start",
            run->session, placed.place, ModelText::notSaved("its record", recovery.store.root() / "runs", error.what())));
        return false;
    }
    records.insert(std::upper_bound(records.begin(), records.end(), record,
                                    [](const DeliveryRecord& a, const DeliveryRecord& b) {
                                        return a.deliveredAt > b.deliveredAt;
                                    }),
                   record);
    recovered.lines.push_back(fmt::format(
        "History now shows the delivery of {} to {}{}", run->session, placed.place,
        placed.replacedRunId.empty()
            ? std::string()
            : ", which replaced the delivery of " +
                  runNamed(recovery.runs, placed.replacedRunId, placed.replacedPrintedAt) + " there"));
    return true;
}

// What the engineer hears of a record carried out elsewhere than at this start.
std::string carriedOutLine(const StartRecovery::Recovery& recovery, const DeliveryOutcome& outcome) {
    const PlacementRecord& placed = outcome.record;
    const std::string carrier = outcome.by == "road"       ? "tessaly-road"
                                : outcome.by == "delivery" ? "a later delivery there"
                                                           : "an earlier start of Tessaly";
    const std::string when = ModelText::timeText(outcome.at);
    const std::string run = runNamed(recovery.runs, placed.runId, placed.printedAt);
    switch (outcome.endingRead().value_or(DeliveryOutcome::Ending::gone)) {
    case DeliveryOutcome::Ending::finished:
        if (outcome.wasWhole)
            return fmt::format("{} removed the temporary '{}' that the delivery of {} into '{}' left behind, which "
                               "was whole, at {}",
                               carrier, (fs::path(placed.place) / placed.staging).string(), run, placed.place, when);
        return fmt::format("{} finished the delivery of {} into '{}', which was interrupted, at {}", carrier, run,
                           placed.place, when);
    case DeliveryOutcome::Ending::takenBack:
        return fmt::format("{} took back the delivery of {} into '{}', which was interrupted, at {}: {}", carrier, run,
                           placed.place, when,
                           RecoveryWords::restored(placed, [&](const std::string& runId) {
                               return runNamed(recovery.runs, runId, placed.replacedPrintedAt);
                           }));
    case DeliveryOutcome::Ending::gone:
        break;
    }
    return fmt::format("{} found '{}' no longer on its drive at {}: the delivery of {} into it, which was interrupted, "
                       "was not finished",
                       carrier, placed.place, when, run);
}

// History takes what became of every record carried out, at this start or elsewhere (the road,
// a delivery's taking, another start), then the ledger lets the note go. The places of deliveries
// taken back or gone are looked at again (`cutShort`), as those of records carried out here.
void takeOutcomes(const StartRecovery::Recovery& recovery, StartRecovery::Recovered& recovered,
                  std::map<std::string, std::string>& cutShort) {
    for (const auto& note : recovery.ledger.outcomes()) {
        if (!note.outcome) {
            recovered.lines.push_back(fmt::format("{}; it stays as it is: remove '{}' to forget it", note.error,
                                                  note.file.string()));
            continue;
        }
        const DeliveryOutcome& outcome = *note.outcome;
        bool kept = true;
        if (outcome.endingRead() == DeliveryOutcome::Ending::finished)
            kept = keepFinished(recovery, outcome, recovered);
        else
            cutShort.emplace(outcome.record.place, outcome.record.root);
        if (outcome.by != "start") recovered.lines.push_back(carriedOutLine(recovery, outcome));
        if (kept) recovery.ledger.taken(note.file);
    }
}

// The entries of the folder `folder` by name, read without following a link at it; nullopt when
// it is no plain folder or cannot be read.
std::optional<std::vector<std::string>> entriesOf(const fs::path& folder) {
    const Support::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    return Support::FileDescriptor::namesIn(fd.get());
}

// The lines for the folders an earlier version set aside in `folders` during a Replace, and left
// there when it was stopped, naming what each holds. It may hold someone's files by now, so it
// is told, never emptied or removed. `reached` counts the folders looked at so far.
std::vector<std::string> setAsideIn(const std::vector<fs::path>& folders, std::atomic<std::size_t>& reached) {
    std::vector<std::string> lines;
    for (const auto& folder : folders) {
        const auto names = entriesOf(folder);
        for (const auto& name : names.value_or(std::vector<std::string>{})) {
            if (!name.starts_with(setAsidePrefix)) continue;
            const auto held = entriesOf(folder / name);
            if (!held) continue;
            std::vector<std::string> shown;
            for (const auto& each : *held)
                shown.push_back(Support::Text::repairedUTF8(each));
            lines.push_back(PlaceJudgement::setAsideWords(Support::Text::repairedUTF8((folder / name).string()),
                                                          shown.empty() ? std::string("nothing")
                                                                        : ModelText::someOf(shown)));
        }
        ++reached;
    }
    return lines;
}

// setAsideIn() for each place and the folder above it, given `limit` in all: a place on a share
// that does not answer holds a thread of its own, never the worker, and is said as such.
std::vector<std::string> setAsideFolders(const std::set<fs::path>& places, std::chrono::milliseconds limit) {
    std::set<fs::path> unique;
    for (const auto& place : places) {
        unique.insert(place);
        unique.insert(place.parent_path());
    }
    struct Listing {
        std::vector<fs::path> folders;
        std::atomic<std::size_t> reached{0};
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::vector<std::string>> lines;
    };
    auto listing = std::make_shared<Listing>();
    listing->folders.assign(unique.begin(), unique.end());
    std::thread([listing] {
        auto lines = setAsideIn(listing->folders, listing->reached);
        const std::scoped_lock lock(listing->mutex);
        listing->lines = std::move(lines);
        listing->done.notify_all();
    }).detach();
    std::unique_lock lock(listing->mutex);
    if (listing->done.wait_for(lock, limit, [&] { return listing->lines.has_value(); })) return *listing->lines;
    const std::size_t at = std::min(listing->reached.load(), listing->folders.size() - 1);
    return {fmt::format("'{}' did not answer within {} s: Tessaly did not look there{} for folders an earlier "
                        "Tessaly set aside during a Replace",
                        Support::Text::repairedUTF8(listing->folders[at].string()),
                        std::chrono::duration_cast<std::chrono::seconds>(limit).count(),
                        at + 1 < listing->folders.size() ? " or in the folders after it" : "")};
}

// The places of `cutShort` (a delivery there was interrupted at start, by place, with its root)
// where the newest delivery History records holds no delivery document of its run now, with the
// prints it names: History does not show it delivered there. A place whose run is not known is
// not looked at (nor one whose record is still kept: recover() leaves it out), nor one this start
// finished with that very run (`proven`: each print read there as its document went in), and one
// that does not answer within `limit` is said as such: what it holds is not known.
std::vector<AppModel::Absent> absentAt(const std::map<std::string, std::string>& cutShort,
                                       const std::vector<DeliveryRecord>& records, const std::vector<PrintRun>& runs,
                                       const std::vector<DeliveryRecovery::Proven>& proven,
                                       std::chrono::milliseconds limit) {
    struct Look {
        std::string id, place, root;
        PrintRun run;
        std::optional<bool> there{};
    };
    std::vector<Look> looks;
    for (const auto& [place, root] : cutShort) {
        const DeliveryRecord* newest = newestAt(records, place);
        if (!newest ||
            std::find(proven.begin(), proven.end(), DeliveryRecovery::Proven{place, newest->runId}) != proven.end())
            continue;
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const PrintRun& each) { return each.id == newest->runId; });
        if (run != runs.end()) looks.push_back({newest->id, place, root, *run});
    }
    // Side by side, within one limit for them all: places that do not answer cost the start the
    // limit once, not once each.
    std::vector<std::thread> looking;
    for (Look& look : looks)
        looking.emplace_back([&look, limit] {
            look.there = Support::BoundedWork::run<bool>(limit, [run = look.run, place = look.place, root = look.root] {
                return DeliveryEngine::deliveredAt(run, place, root).has_value();
            });
        });
    for (auto& thread : looking)
        thread.join();
    std::vector<AppModel::Absent> absent;
    for (const Look& look : looks) {
        if (!look.there) absent.push_back({look.id, look.place, false, true});
        else if (!*look.there) absent.push_back({look.id, look.place});
    }
    return absent;
}

// The places the engineer's record holds as interrupted (the start's one listing of the ledger),
// each with the newest delivery History records there. No place is looked at.
std::vector<AppModel::Absent> recoveringAt(const std::vector<DeliveryLedger::Entry>& listing,
                                           const std::vector<DeliveryRecord>& records) {
    std::vector<AppModel::Absent> marked;
    for (const auto& entry : listing)
        if (entry.record)
            if (const DeliveryRecord* newest = newestAt(records, entry.record->place))
                marked.push_back({newest->id, entry.record->place});
    return marked;
}

// The places the ledger holds as interrupted, with their roots, read before anything is carried out.
std::map<std::string, std::string> interruptedPlaces(const std::vector<DeliveryLedger::Entry>& listing) {
    std::map<std::string, std::string> cutShort;
    for (const auto& entry : listing)
        if (entry.record) cutShort.emplace(entry.record->place, entry.record->root);
    return cutShort;
}

// Every record of the listing carried out, each outcome kept in the ledger before its record goes;
// each run named by its time, as History names it. What became of each, in the listing's order.
std::vector<DeliveryRecovery::Done> carryOut(const StartRecovery::Recovery& recovery,
                                             const std::vector<DeliveryLedger::Entry>& listing) {
    return DeliveryRecovery::each(recovery.ledger, listing, DeliveryRecovery::By::start,
                                  [runs = recovery.runs](const std::string& runId) {
                                      return ModelText::runNamed(runs, runId);
                                  });
}

// What the ledger still holds once carried out, as the listing and what became of each record
// tell. What no other delivery of this user is carrying out could not be carried out: its words ask
// the engineer to act. A place whose look was given up on is held by that look alone. Its place is
// not looked at again: what it holds is not known (it may not answer), so History says the record
// is kept, not that the delivery is missing there. Records an earlier version kept in the store are
// said too.
void keptRecords(const StartRecovery::Recovery& recovery, StartRecovery::Recovered& recovered,
                 std::map<std::string, std::string>& cutShort, const std::vector<DeliveryLedger::Entry>& listing,
                 const std::vector<DeliveryRecovery::Done>& done) {
    if (auto earlier = recovery.ledger.earlierRecords(recovery.store.root() / StoreFiles::placements))
        recovered.lines.push_back(std::move(*earlier));
    for (std::size_t i = 0; i < listing.size(); ++i) {
        if (!done[i].kept) continue;
        const auto& entry = listing[i];
        if (entry.record) recovered.kept.push_back(entry.record->place);
        if (!entry.record || !recovery.ledger.heldElsewhere(entry.key) || DeliveryRecovery::stillLooking(entry.key))
            recovered.leftInterrupted = true;
        if (!entry.record || !cutShort.erase(entry.record->place)) continue;
        recovered.places.insert(fs::path(entry.record->place).lexically_normal());
        if (const DeliveryRecord* newest = newestAt(recovered.deliveries, entry.record->place))
            recovered.absent.push_back({newest->id, entry.record->place, true});
    }
}

// History's places, and those of deliveries cut short, kept for the look for set-aside folders;
// the places cut short and no longer recorded looked at (absentAt), within the start's bound, but
// those `proven` whole by their carrying out a moment before, and those a copy cut short left as
// they were (`untouched`): what they hold was not changed, and is not read.
void lookAtHistory(const StartRecovery::Recovery& recovery, StartRecovery::Recovered& recovered,
                   std::map<std::string, std::string> cutShort, const std::vector<DeliveryRecovery::Proven>& proven,
                   const std::set<std::string>& untouched) {
    for (const auto& record : recovered.deliveries)
        for (const auto& place : record.places())
            recovered.places.insert(fs::path(place).lexically_normal());
    for (const auto& [place, root] : cutShort)
        recovered.places.insert(fs::path(place).lexically_normal());
    for (const auto& place : untouched)
        cutShort.erase(place);
    for (auto& each : absentAt(cutShort, recovered.deliveries, recovery.runs, proven, PlaceReach::startWait))
        if (std::find(recovered.absent.begin(), recovered.absent.end(), each) == recovered.absent.end())
            recovered.absent.push_back(std::move(each));
    // Where the engineer forgot the record of a delivery interrupted after History's newest one
    // there, the place is as that delivery left it: said, read from History alone, and not shown
    // delivered, while no later delivery there stands for it.
    for (const auto& record : recovered.deliveries)
        for (const auto& place : record.forgotten.value_or(std::vector<std::string>{}))
            if (newestAt(recovered.deliveries, place) == &record &&
                std::none_of(recovered.absent.begin(), recovered.absent.end(), [&](const AppModel::Absent& each) {
                    return each.deliveryId == record.id && each.place == place;
                }))
                recovered.absent.push_back({record.id, place, false, false, true});
}

} // namespace

void StartRecovery::sweepStore() {
    // What a zip delivery cut short by a crash or a kill left in the user's private scratch
    // folder goes first. Nothing in the store, a run folder or a place is taken by its name: a
    // write leaves no file there until it is whole, and an export goes by its record alone.
    ZipStaging::removeLeftovers();
}

void StartRecovery::readStore() {
    const LocalStore& store = model_.store();
    // A store file that did not read is said, kept, and never replaced by a silent default.
    check_ = StartCheck::of(store);
    sheetLineAt_ = check_.lines.size();
    model_.delivering_->keepDestinations(check_.destinationsUnreadable);
    model_.runs.set(store.loadRuns());
    model_.deliveries.set(store.loadDeliveries());
    // Said at start, beside what the store could not read: a limit that silently fell back would
    // leave the engineer waiting for a DAW longer (or shorter) than they set.
    answerLimit_ = model_.unreadableAnswerLimit();
    say();
    if ((model_.deliveriesHeld_ = check_.deliveriesHeld))
        model_.destinationsChosen_ =
            model_.destinations.observe([&model = model_](const auto&) { model.deliveriesHeld_.reset(); });
}

void StartRecovery::recoverDeliveries() {
    auto known = model_.destinations.get();
    known.push_back(DeliveryDestination::folder(model_.deliveryRoot.get(), ""));
    // A place on a share that does not answer holds the worker, never the window.
    model_.onWorker([recovery = Recovery{model_.store(), model_.ledger(), model_.runs.get(), model_.deliveries.get(),
                                         std::move(known), model_.now(), model_.sentTo.get(), model_.seams_.newUUID,
                                         lookLimit},
                     exports = model_.exportTemporaries(), mutes = model_.mutesLedger(),
                     main = model_.seams_.main, weak = model_.weak_from_this()]() -> std::function<void(AppModel&)> {
        // The ledger read once, here, where a state folder on a network home holds no window: the
        // places it holds as interrupted are marked in History while they may be half-way, and
        // each step of the recovery works from this listing.
        const auto listed = listing(recovery.ledger);
        main->post([weak, marked = recoveringAt(listed, recovery.deliveries)] {
            if (const auto model = weak.lock(); model && !model->areDeliveriesRecovered.get())
                model->recoveringDeliveries.set(marked);
        });
        // What the DAW wrote under a recorded name after a run gave up on it, or a killed run left.
        exports.carryOut();
        auto recovered = recover(recovery, listed);
        // A note of mutes a killed print was writing goes; one found in the store is named, never obeyed.
        mutes.sweep();
        if (auto found = mutes.notesIn(recovery.store.root() / StoreFiles::mutes))
            recovered.lines.push_back(std::move(*found));
        return [recovered = std::move(recovered), limit = recovery.lookLimit](AppModel& model) mutable {
            std::set<fs::path> places = std::move(recovered.places);
            model.deliveries.set(std::move(recovered.deliveries));
            model.absentDeliveries.set(std::move(recovered.absent));
            model.recoveringDeliveries.set({});
            model.keptPlaces_ = std::move(recovered.kept);
            model.startRecovery_->took(recovered);
            // Deliveries go once the record is carried out; the look for what earlier versions
            // set aside in History's places comes after, bounded, and holds nothing back.
            model.deliveriesRecovered();
            if (places.empty()) return;
            model.onWorker([places = std::move(places), limit]() -> std::function<void(AppModel&)> {
                auto lines = setAsideFolders(places, limit);
                return [lines = std::move(lines)](AppModel& model) { sayAside(model, lines); };
            });
        };
    });
}

void StartRecovery::sayAside(AppModel& model, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    // Beside what is in view, which may be the start's other words or a delivery's outcome.
    if (const auto shown = model.toast.get())
        model.toast.set(shown->kind == AppModel::Toast::Kind::failure ? AppModel::Toast::failure(shown->text + "\n" + text)
                                                                      : AppModel::Toast::report(shown->text + "\n" + text));
    else
        model.toast.set(AppModel::Toast::report(text));
}

void StartRecovery::took(const Recovered& recovered) {
    deliveriesRecovered_ = true;
    leftInterrupted_ = recovered.leftInterrupted;
    for (const std::string& line : recovered.lines)
        recovered_ += (recovered_.empty() ? "" : "\n") + line;
    say();
    if (!recovered.lines.empty()) model_.recoverySaid_ = model_.toast.get();
}

void StartRecovery::sheetRead(const std::optional<std::string>& line) {
    if (!line) return;
    check_.lines.insert(check_.lines.begin() + static_cast<std::ptrdiff_t>(sheetLineAt_), *line);
    say();
}

void StartRecovery::say() {
    std::optional<AppModel::Toast> said;
    if (const auto message = check_.message(model_.store()))
        said = AppModel::Toast::failure(recovered_.empty() ? *message : *message + "\n" + recovered_);
    else if (!recovered_.empty())
        said = leftInterrupted_ ? AppModel::Toast::failure(recovered_) : AppModel::Toast::report(recovered_);
    if (answerLimit_) said = AppModel::Toast::failure(said ? said->text + "\n" + *answerLimit_ : *answerLimit_);
    if (said) model_.toast.set(std::move(*said));
}

std::vector<DeliveryLedger::Entry> StartRecovery::listing(const DeliveryLedger& ledger) {
    // A record cut short while it was written is no record: its delivery had changed nothing yet.
    ledger.removeUnfinished();
    return ledger.all();
}

StartRecovery::Recovered StartRecovery::recover(const Recovery& recovery,
                                                const std::vector<DeliveryLedger::Entry>& listing) {
    Recovered recovered;
    recovered.deliveries = recovery.deliveries;
    // Each step reads what the one before it left, the ledger's records as the one listing has
    // them: a stop between two loses nothing, as every outcome is kept in the ledger before its
    // record goes, and History takes it only then.
    auto cutShort = interruptedPlaces(listing);
    const auto done = carryOut(recovery, listing);
    std::vector<DeliveryRecovery::Proven> proven;
    std::set<std::string> untouched;
    for (std::size_t i = 0; i < done.size(); ++i) {
        recovered.lines.insert(recovered.lines.end(), done[i].lines.begin(), done[i].lines.end());
        if (done[i].proven) proven.push_back(*done[i].proven);
        if (done[i].untouched && listing[i].record) untouched.insert(listing[i].record->place);
    }
    // The temporaries of deliveries whose record the engineer forgot go, by what the ledger keeps of them.
    for (auto& line : ForgottenDeliveries::sweep(recovery.ledger, PlaceReach::startWait))
        recovered.lines.push_back(std::move(line));
    takeOutcomes(recovery, recovered, cutShort);
    keptRecords(recovery, recovered, cutShort, listing, done);
    lookAtHistory(recovery, recovered, cutShort, proven, untouched);
    return recovered;
}

} // namespace TessalyModel
