#include "core/delivery/DeliveryRecovery.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/ForgottenDeliveries.hpp"
#include "support/concurrency/BoundedWork.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// What became of `record`, kept under `key`, kept in the ledger for History, then the record
// cleared; where the outcome cannot be kept, the record stays for the next time and the line says so.
std::optional<std::string> keptFor(const DeliveryLedger& ledger, const DeliveryLedger::Key& key,
                                   const PlacementRecord& record, DeliveryRecovery::Ending ending,
                                   DeliveryRecovery::By by, bool wasWhole) {
    try {
        auto outcome = DeliveryOutcome::of(record, ending, by);
        outcome.wasWhole = wasWhole;
        // Named as its record was kept, so History tells this delivery from another of its run there.
        outcome.name = outcome.named(key);
        ledger.keep(key, outcome);
    } catch (const DeliveryError& error) {
        return RecoveryWords::notKeptForHistory(error.description());
    }
    // What it placed stays known once its record goes: a copy of the drive carried out leaves the
    // real drive, when it comes back, holding what only this proves Tessaly's. Its temporaries are
    // gone here, so no start looks for them again.
    try {
        PlacementRecord known = record;
        known.staged = false;
        known.aside.clear();
        ledger.keepForgotten(key, known);
    } catch (const DeliveryError&) {
        // Not kept: what it left anywhere else stays for the engineer, named by the next delivery.
    }
    ledger.remove(key);
    return std::nullopt;
}

// The places whose work this process gave up waiting for, by key, while that work may still hold
// them: forgetting their record is not kept waiting for it (the work's outcome is dropped). Never
// destroyed: such work may end while the process does.
struct GivenUp {
    std::mutex mutex;
    std::map<std::string, int> keys;
};
GivenUp& givenUp() {
    static auto* const places = new GivenUp;
    return *places;
}

// Held by a place's work; counts its key as given up on from the moment it is, until it ends.
struct Watched {
    std::string key;
    bool abandoned = false;
    ~Watched() {
        auto& given = givenUp();
        const std::scoped_lock lock(given.mutex);
        if (abandoned && --given.keys[key] == 0) given.keys.erase(key);
    }
    void giveUp() {
        auto& given = givenUp();
        const std::scoped_lock lock(given.mutex);
        abandoned = true;
        ++given.keys[key];
    }
};

bool givenUpOn(const DeliveryLedger::Key& key) {
    auto& given = givenUp();
    const std::scoped_lock lock(given.mutex);
    return given.keys.count(key.name) != 0;
}

// `work`, which touches a recorded place, given `wait` in all when `bounded`: the place's hold
// goes with it, so nothing else acts there while it may still be under way.
template <class Result>
std::optional<Result> touching(const DeliveryLedger::Key& key, const DeliveryLedger::Hold& hold,
                               std::chrono::milliseconds wait, bool bounded, std::function<Result()> work) {
    if (!bounded) return work();
    const auto watched = std::make_shared<Watched>();
    watched->key = key.name;
    auto result = Support::BoundedWork::run<Result>(wait, [watched, hold, work = std::move(work)] { return work(); });
    if (!result) watched->giveUp();
    return result;
}

} // namespace

namespace {

// at(), and what became of the record besides its lines.
DeliveryRecovery::Done carriedAt(const DeliveryLedger& ledger, const DeliveryLedger::Key& key,
                                 const PlacementRecord& record, const DeliveryLedger::Hold& hold,
                                 DeliveryRecovery::By by, const DeliveryRecovery::RunName& name,
                                 std::chrono::milliseconds wait, bool bounded, const DeliveryRecovery::Look& look) {
    const std::string kept = ledger.fileOf(key).string();
    const std::string forgetting = RecoveryWords::howToForget(kept, record.place);
    if (const auto why = RecoveryWords::reachesFurther(record))
        return {{RecoveryWords::furtherThanItsDelivery(record, *why, forgetting)}};
    const DeliveryRecovery::RunName names = RecoveryWords::namesOf(record, name);
    // The ledger goes with the work as a copy: the work may outlive the caller's.
    const auto carried =
        touching<RecordCarrying::Carried>(key, hold, wait, bounded,
                                          [ledger, record, key, kept, forgetting, names, wait, look] {
                                              return RecordCarrying::carryOut(ledger, record, key, kept, forgetting,
                                                                              names, wait, look);
                                          });
    if (!carried) return {{RecoveryWords::away(record, RecoveryWords::silentFor(wait), names)}};
    DeliveryRecovery::Done done{carried->lines};
    if (carried->proven) done.proven = DeliveryRecovery::Proven{record.place, record.runId};
    done.untouched = carried->untouched;
    // What became of the record is kept for History before the record goes.
    if (carried->ending) {
        if (auto unkept = keptFor(ledger, key, record, *carried->ending, by, carried->wasWhole))
            done.lines.push_back(std::move(*unkept));
        else
            done.kept = false;
    }
    return done;
}

} // namespace

std::vector<std::string> DeliveryRecovery::at(const DeliveryLedger& ledger, const DeliveryLedger::Key& key,
                                              const PlacementRecord& record, const DeliveryLedger::Hold& hold,
                                              By by, const RunName& name, std::chrono::milliseconds wait,
                                              bool bounded, const Look& look, bool* proven) {
    auto done = carriedAt(ledger, key, record, hold, by, name, wait, bounded, look);
    if (proven) *proven = done.proven.has_value();
    return std::move(done.lines);
}

void DeliveryRecovery::clear(const DeliveryLedger& ledger, const DeliveryName& name, const PlacementRecord& record) {
    // By the key its taking named the delivery by, from the ledger alone: nothing on the way to its
    // place is resolved, so a share that stopped answering holds no one, and no other record is
    // read. The ledger's own folder may be on a network home: the clear is given the start's wait.
    if (record.place != name.place || record.runId != name.runId || record.staging != name.staging) return;
    Support::BoundedWork::run<bool>(PlaceReach::startWait, [ledger, name, record] {
        try {
            const DeliveryLedger::Hold hold = ledger.hold(name.key, name.place);
            // The ledger stamps what it writes with its machine and user, which read() has proven ours.
            auto kept = ledger.read(name.key, name.place);
            if (kept) {
                kept->machine = record.machine;
                kept->user = record.user;
            }
            // Only while it holds what the carrying left: rewritten since, it is another's to clear.
            if (kept == record) ledger.remove(name.key);
        } catch (const DeliveryError&) {
            // Held by a delivery there, which carries the record out before it writes its own; or a
            // record that does not read, which stays for the next start to name.
        }
        return true;
    });
}

bool DeliveryRecovery::stillLooking(const DeliveryLedger::Key& key) {
    return givenUpOn(key);
}

std::vector<std::string> DeliveryRecovery::all(const DeliveryLedger& ledger, By by, const RunName& name,
                                               const std::vector<std::string>& first, std::chrono::milliseconds wait,
                                               const Look& look, std::vector<Proven>* proven) {
    const auto until = std::chrono::steady_clock::now() + wait;
    // A record cut short while it was written is no record: its delivery had changed nothing yet.
    ledger.removeUnfinished();
    auto entries = ledger.all();
    // The places about to be delivered to first: their lines come first.
    std::stable_partition(entries.begin(), entries.end(), [&](const DeliveryLedger::Entry& entry) {
        if (!entry.record) return false;
        const fs::path place = fs::path(entry.record->place).lexically_normal();
        return std::any_of(first.begin(), first.end(), [&](const std::string& folder) {
            const fs::path below = place.lexically_relative(fs::path(folder).lexically_normal());
            return !below.empty() && *below.begin() != "..";
        });
    });
    std::vector<std::string> lines;
    for (auto& done : each(ledger, entries, by, name, wait, look)) {
        if (done.proven && proven) proven->push_back(std::move(*done.proven));
        for (auto& line : done.lines)
            lines.push_back(std::move(line));
    }
    // What the engineer's records prove of forgotten deliveries' temporaries goes, in what is left
    // of the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    for (auto& line : ForgottenDeliveries::sweep(ledger, left))
        lines.push_back(std::move(line));
    return lines;
}

std::vector<DeliveryRecovery::Done> DeliveryRecovery::each(const DeliveryLedger& ledger,
                                                           const std::vector<DeliveryLedger::Entry>& listing, By by,
                                                           const RunName& name, std::chrono::milliseconds wait,
                                                           const Look& look) {
    // One wait for all the places, and one for each: every record is carried out on one thread of
    // its own, side by side, the look on that thread too, so that places that do not answer cost
    // the caller that wait once, not once each, and no thread waits on another's deadline.
    const auto until = std::chrono::steady_clock::now() + wait;
    const Look looking = look ? look : Look([](const PlacementRecord& record, std::chrono::milliseconds) {
        return PlaceReach::now(record);
    });
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::optional<Done>> done;
        std::size_t ended = 0;
    };
    const auto shared = std::make_shared<Shared>();
    shared->done.resize(listing.size());
    std::vector<Done> results(listing.size());
    std::vector<std::pair<std::size_t, std::thread>> carrying;
    std::vector<std::shared_ptr<Watched>> watched(listing.size());
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const auto& entry = listing[i];
        if (!entry.record) {
            results[i].lines.push_back(RecoveryWords::unread(entry.error, entry.file));
            continue;
        }
        watched[i] = std::make_shared<Watched>();
        watched[i]->key = entry.key.name;
        // What the work uses goes with it as copies: given up on, it may outlive this call.
        carrying.emplace_back(i, std::thread([shared, i, ledger, entry, by, name, until, looking,
                                              kept = watched[i]] {
            Done done;
            try {
                // By the name it is kept under: nothing on the way to its place is looked at here.
                const DeliveryLedger::Hold hold = ledger.hold(entry.key, entry.record->place);
                const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               until - std::chrono::steady_clock::now()),
                                           std::chrono::milliseconds(0));
                // Read again under the hold: a delivery that ended meanwhile cleared it.
                if (const auto record = ledger.read(entry.key))
                    done = carriedAt(ledger, entry.key, *record, hold, by, name, left, false, looking);
                else
                    done.kept = false;
            } catch (const DeliveryError& error) {
                // A delivery under way (this Tessaly's or another's) holds its place, and its record.
                if (error.kind() != DeliveryError::Kind::underWay) done.lines.push_back(error.description());
            }
            // The hold is let go before the caller hears that the work ended: it may take it again.
            const std::scoped_lock lock(shared->mutex);
            shared->done[i] = std::move(done);
            ++shared->ended;
            shared->changed.notify_all();
        }));
    }
    std::unique_lock lock(shared->mutex);
    shared->changed.wait_until(lock, until, [&] { return shared->ended == carrying.size(); });
    for (auto& [i, thread] : carrying) {
        if (auto& done = shared->done[i]) {
            results[i] = std::move(*done);
            // Ended: it is all but gone, and what its thread keeps of its own goes with it now.
            lock.unlock();
            thread.join();
            lock.lock();
            continue;
        }
        // Given up on: its place is held until its work ends, and what it comes to is dropped.
        watched[i]->giveUp();
        thread.detach();
        const auto& record = *listing[i].record;
        results[i].lines.push_back(
            RecoveryWords::away(record, RecoveryWords::silentFor(wait), RecoveryWords::namesOf(record, name)));
    }
    return results;
}

DeliveryRecovery::Forgetting DeliveryRecovery::forget(const DeliveryLedger& ledger, const std::string& place,
                                                      const RunName& name, std::chrono::milliseconds wait) {
    // Found by the place as its record spells it; one that does not read spells none, and is
    // found by the key a delivery there would take, resolved within the wait.
    auto entry = ledger.find(place);
    if (!entry)
        if (const auto key = Support::BoundedWork::run<std::string>(
                wait, [place] { return DeliveryLedger::keyOf(place); }))
            for (auto& each : ledger.all())
                if (each.key.name == *key) entry = std::move(each);
    if (!entry) return {false, {RecoveryWords::noRecord(place)}};
    const DeliveryLedger::Key key = entry->key;
    DeliveryLedger::Hold hold;
    try {
        hold = ledger.hold(key, place);
    } catch (const DeliveryError& error) {
        // A look this Tessaly gave up on may hold it still: its outcome is dropped, so the record
        // is this Tessaly's to forget; any other holder is a delivery under way.
        if (error.kind() != DeliveryError::Kind::underWay || !givenUpOn(key))
            return {false, {RecoveryWords::heldStill(place, error.description())}};
    }
    std::optional<PlacementRecord> record;
    try {
        record = ledger.read(key);
    } catch (const DeliveryError& error) {
        ledger.remove(key);
        return {true, {RecoveryWords::unreadForgotten(place, error.description())}};
    }
    if (!record) return {false, {RecoveryWords::noRecord(place)}};
    // What Tessaly knows it placed there outlives the record's authority to act: a later delivery
    // there takes away only what this proves, and nothing else.
    std::optional<std::string> unkept;
    try {
        ledger.keepForgotten(key, *record);
    } catch (const DeliveryError& error) {
        unkept = error.description();
    }
    ledger.remove(key);
    Forgetting forgot{true, {RecoveryWords::forgotten(*record, name)}};
    if (unkept) forgot.lines.push_back(RecoveryWords::forgottenUnkept(*record, *unkept));
    if (RecoveryWords::reachesFurther(*record)) return forgot;
    // What stays there is looked at within the wait, as any look at a recorded place.
    const auto left = touching<std::string>(key, hold, wait, true,
                                            [record = *record, wait] { return RecordCarrying::leftAt(record, wait); });
    forgot.lines.push_back(left ? *left : RecoveryWords::notLookedAt(*record, RecoveryWords::silentFor(wait)));
    return forgot;
}

} // namespace TessalyCore
