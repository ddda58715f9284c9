#pragma once

#include "core/delivery/DeliveryLedger.hpp"

#include <functional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Carries out what the engineer's record says of an interrupted delivery, from the record alone:
/// finished forward where every file it brings is whole and its names are free or hold the
/// replaced delivery's, else taken back to what the place held, whole. A record that can be
/// carried out neither way stays, named, for the next time. Never throws.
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

    /// Every record whose place no delivery holds now: a line for each, for the engineer.
    static std::vector<std::string> all(const DeliveryLedger& ledger, const Tell& tell = {},
                                        const RunName& name = {});
    /// The record of `place`, its hold taken by the caller (a delivery about to go there).
    static std::vector<std::string> at(const DeliveryLedger& ledger, const PlacementRecord& record,
                                       const Tell& tell = {}, const RunName& name = {});
    /// What the place holds, taken back.
    static std::string restored(const PlacementRecord& record, const RunName& name = {});
    /// Clears `record`, whose outcome the caller has kept, while the ledger holds it as it is and
    /// no delivery holds its place; a delivery there carries it out itself. Never throws.
    static void clear(const DeliveryLedger& ledger, const PlacementRecord& record);
};

} // namespace TessalyCore
