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

    /// Every record whose place no delivery holds now: a line for each, for the engineer.
    static std::vector<std::string> all(const DeliveryLedger& ledger, const Tell& tell = {});
    /// The record of `place`, its hold taken by the caller (a delivery about to go there).
    static std::vector<std::string> at(const DeliveryLedger& ledger, const PlacementRecord& record,
                                       const Tell& tell = {});
    static std::string restored(const PlacementRecord& record); ///< what the place holds, taken back
    /// Clears `record`, whose outcome the caller has kept, while the ledger holds it as it is and
    /// no delivery holds its place; a delivery there carries it out itself. Never throws.
    static void clear(const DeliveryLedger& ledger, const PlacementRecord& record);
};

} // namespace TessalyCore
