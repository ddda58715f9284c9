#pragma once

#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/PlaceReach.hpp"

#include <chrono>
#include <functional>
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
/// is kept and how to forget it. Never throws.
struct DeliveryRecovery {
    /// How a record was carried out: its delivery is whole in its place, or the place holds again
    /// what it held before, or the place is gone.
    enum class Ending { finished, takenBack, gone };
    /// Told each record carried out before it is cleared, so that what it tells is kept first
    /// (History); the record stays for the next time when this returns false.
    using Tell = std::function<bool(const PlacementRecord&, Ending)>;
    /// How the lines name a run by its id ("the run printed 2026-03-01 14.05.09Z"); empty: "run "
    /// and the id's first 8 characters.
    using RunName = std::function<std::string(const std::string& runId)>;

    /// Every record whose place no delivery holds now, those of places at or below `first` (the
    /// folders the caller is about to deliver under) before the others; each place is given
    /// `wait` to answer, and one that does not is said and kept. A line for each, for the engineer.
    static std::vector<std::string> all(const DeliveryLedger& ledger, const Tell& tell = {}, const RunName& name = {},
                                        const std::vector<std::string>& first = {},
                                        std::chrono::milliseconds wait = PlaceReach::startWait);
    /// The record of `place`, its hold taken by the caller (a delivery about to go there).
    static std::vector<std::string> at(const DeliveryLedger& ledger, const PlacementRecord& record,
                                       const Tell& tell = {}, const RunName& name = {},
                                       std::chrono::milliseconds wait = PlaceReach::startWait);
    /// The engineer forgets the record of `place`: removed under the place's hold, nothing in the
    /// place changed. The lines say so (its run named by `name`, as History names it), and what of
    /// the delivery stays there.
    static std::vector<std::string> forget(const DeliveryLedger& ledger, const std::string& place,
                                           const RunName& name = {},
                                           std::chrono::milliseconds wait = PlaceReach::startWait);
    /// Clears `record`, whose outcome the caller has kept, while the ledger holds it as it is and
    /// no delivery holds its place; a delivery there carries it out itself. Never throws.
    static void clear(const DeliveryLedger& ledger, const PlacementRecord& record);

    /// Writes `record` again saying its temporary goes, before a take-back that has put its place
    /// as it was removes the temporary: a place found without the temporary after that holds
    /// what it held before, where one found so otherwise may be a copy of the drive. Never throws.
    static void temporaryGoes(const DeliveryLedger& ledger, PlacementRecord record);

    /// Why `record` reaches further than its own delivery could have (a name that is no plain
    /// entry, a staging name not of our shape, a place that is not its root and levels); nullopt
    /// for a record that keeps to its place.
    static std::optional<std::string> reachesFurther(const PlacementRecord& record);
    /// What the place holds, taken back.
    static std::string restored(const PlacementRecord& record, const RunName& name = {});
    /// Where the record of `place` is kept, and how the engineer forgets it.
    static std::string howToForget(const DeliveryLedger& ledger, const std::string& place);
};

} // namespace TessalyCore
