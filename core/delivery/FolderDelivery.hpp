#pragma once

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryPlan.hpp"

namespace TessalyCore {

/// The carrying of a folder delivery's plan: the place taken (PlaceTaking), the record
/// written and synced, the place made where missing (as the tree makes folders), the delivery
/// staged and placed, and the record cleared; one that stops part-way is taken back. Throws
/// DeliveryError.
struct FolderDelivery {
    static DeliveryPlan::Outcome carry(const PrintRun& run, const DeliveryContents& contents, const DeliveryPlan& plan,
                                       DeliveryPlan::Clash clash, const DeliveryLedger& ledger);
};

} // namespace TessalyCore
