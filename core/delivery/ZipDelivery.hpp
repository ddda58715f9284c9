#pragma once

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryPlan.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace TessalyCore {

/// A delivery packed as one zip archive and put at its place beside whatever else is there.
/// Stateless; blocks on the calling thread; throws DeliveryError.
struct ZipDelivery {
    /// Carries `plan`: packs `contents` in this user's private temporary folder; then, the place
    /// taken (PlaceTaking) and the record written, copies the archive beside its place
    /// under the temporary name the record holds and puts it there, by a rename that never
    /// replaces or one swap with the archive judged, proven by its bytes. Whatever else came
    /// there stays: placeTaken or placeBlocked.
    static DeliveryPlan::Outcome carry(const PrintRun& run, const DeliveryContents& contents, const DeliveryPlan& plan,
                                       DeliveryPlan::Clash clash, const DeliveryLedger& ledger);
};

} // namespace TessalyCore
