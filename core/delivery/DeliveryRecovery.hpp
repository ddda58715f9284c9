#pragma once

#include "core/delivery/DeliveryLedger.hpp"

#include <string>
#include <vector>

namespace TessalyCore {

/// Carries out what the engineer's record says of an interrupted delivery, from the record alone:
/// finished forward where every file it brings is whole and its names are free or hold the
/// replaced delivery's, else taken back to what the place held, whole. A record that can be
/// carried out neither way stays, named, for the next time. Never throws.
struct DeliveryRecovery {
    /// Every record whose place no delivery holds now: a line for each, for the engineer.
    static std::vector<std::string> all(const DeliveryLedger& ledger);
    /// The record of `place`, its hold taken by the caller (a delivery about to go there).
    static std::vector<std::string> at(const DeliveryLedger& ledger, const PlacementRecord& record);
    static std::string restored(const PlacementRecord& record); ///< what the place holds, taken back
};

} // namespace TessalyCore
