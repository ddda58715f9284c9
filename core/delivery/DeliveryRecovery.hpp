#pragma once

#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/PlaceReach.hpp"
#include "core/delivery/RecordCarrying.hpp"
#include "core/delivery/RecoveryWords.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Carries out what the engineer's record says of an interrupted delivery, from the record alone:
/// finished forward where every file it brings is whole and its names are free or hold the
/// replaced delivery's, else taken back to what the place held, whole. A record acts only as far
/// as its own delivery reached (its place, the names it brings, the temporary it recorded), and
/// lasts until it is carried out or the engineer forgets it: a place that cannot be reached, or a
/// record that can be carried out neither way, keeps its record, and the words say why, where it
/// is kept and how to forget it. It keeps which records are carried out, in what order and within
/// what wait; RecordCarrying acts in their places and RecoveryWords says what became of them.
/// Never throws.
struct DeliveryRecovery {
    /// How a record was carried out (DeliveryOutcome::Ending), and by whom. What became of each
    /// record carried out is kept in the ledger (DeliveryLedger::keep) before the record goes, until
    /// the app's History has taken it; where it cannot be kept, the record stays.
    using Ending = DeliveryOutcome::Ending;
    using By = DeliveryOutcome::By;
    /// How the lines name a run by its id (RecoveryWords::RunName).
    using RunName = RecoveryWords::RunName;
    /// How a recorded place is looked at (RecordCarrying::Look).
    using Look = RecordCarrying::Look;

    /// A place a record was finished in, with the run it holds whole there: what a look at it
    /// right after would read again.
    struct Proven {
        std::string place, runId;
        bool operator==(const Proven&) const = default;
    };

    /// Every record whose place no delivery holds now, each held and read by the name it is kept
    /// under, those of places at or below `first` (the folders the caller is about to deliver
    /// under) before the others; what a write of a record cut short left goes first. The ledger is
    /// listed once, and its listing carried out as each() carries it out. A line for each, for
    /// the engineer. `proven`, where given, gets each place finished with its run whole (at()'s
    /// `proven`).
    static std::vector<std::string> all(const DeliveryLedger& ledger, By by = By::start, const RunName& name = {},
                                        const std::vector<std::string>& first = {},
                                        std::chrono::milliseconds wait = PlaceReach::startWait,
                                        const Look& look = {}, std::vector<Proven>* proven = nullptr);

    /// What became of one record of a listing each() was handed.
    struct Done {
        std::vector<std::string> lines;
        /// The ledger holds the record still, as far as this carrying knows: it could not be
        /// carried out, its place did not answer in time, another delivery holds it, it did not
        /// read, or what became of it could not be kept.
        bool kept = true;
        std::optional<Proven> proven{}; ///< finished there with its run whole (at()'s `proven`)
        /// Stopped while it copied into its temporary: the place was left as it was, and nothing
        /// in it was read.
        bool untouched = false;
    };
    /// Carries out each record of `listing` (DeliveryLedger::all(), read once by the caller), in
    /// its order: each held and read again by the name it is kept under, as a delivery that ended
    /// meanwhile cleared it. The places are carried out side by side, one thread a record, and
    /// everything that touches them (resolving the folders above them, the look, the carrying
    /// out) is given `wait` in all, whatever their number: a place that does not answer within it
    /// is said and kept; its work may go on, holding the place, until the place answers or the
    /// process ends. `look` (empty: PlaceReach::now, bounded by that one wait) is given what is
    /// left of the wait. `name` and `look` are called from several threads at once.
    static std::vector<Done> each(const DeliveryLedger& ledger, const std::vector<DeliveryLedger::Entry>& listing,
                                  By by = By::start, const RunName& name = {},
                                  std::chrono::milliseconds wait = PlaceReach::startWait, const Look& look = {});
    /// The record kept under `key`, whose place the caller holds with `hold`, carried out: within
    /// `wait` in all as all() gives it where `bounded`, else only the look is given `wait` (a
    /// delivery about to go into that very place waits for its own place). A record whose place
    /// leads elsewhere than when it was written (a folder above it moved or made a link) is said
    /// and kept.
    /// `proven`, where given, is set true where the record was finished forward and its document
    /// went in over every print it names, read in the place right before.
    static std::vector<std::string> at(const DeliveryLedger& ledger, const DeliveryLedger::Key& key,
                                       const PlacementRecord& record, const DeliveryLedger::Hold& hold,
                                       By by = By::start, const RunName& name = {},
                                       std::chrono::milliseconds wait = PlaceReach::startWait, bool bounded = true,
                                       const Look& look = &PlaceReach::of, bool* proven = nullptr);
    /// What forget() did: `forgotten` where a record was removed, and the lines for the engineer.
    struct Forgetting {
        bool forgotten = false;
        std::vector<std::string> lines;
    };
    /// The engineer forgets the record of `place`, found by the place as the record spells it:
    /// removed under the place's hold, nothing in the place changed. The lines say so (its run
    /// named by `name`, as History names it), and what of the delivery stays there, looked at
    /// within `wait`; or why nothing was forgotten.
    static Forgetting forget(const DeliveryLedger& ledger, const std::string& place, const RunName& name = {},
                             std::chrono::milliseconds wait = PlaceReach::startWait);
    /// True while work on the place kept under `key` that this process gave up waiting for may
    /// still hold it: that place is not carried out by anyone, though its lock is held.
    static bool stillLooking(const DeliveryLedger::Key& key);
    /// Clears the record of the delivery named `name`, whose outcome the caller has kept (`record`,
    /// as its carrying left it), while the ledger holds it so under the name's key and no delivery
    /// holds its place; a delivery there carries it out itself. Held, read and removed by that key
    /// alone, within PlaceReach::startWait: nothing on the way to its place is resolved and no other
    /// record is read. Never throws.
    static void clear(const DeliveryLedger& ledger, const DeliveryName& name, const PlacementRecord& record);
};

} // namespace TessalyCore
