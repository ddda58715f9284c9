#pragma once

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryPlan.hpp"

namespace TessalyCore {

/// The carrying of a folder delivery's plan: the place held for this user, what the engineer's
/// record says was interrupted there carried out first, the place judged again (it must still be
/// what the plan showed), the record written and synced, the place made where missing (as the
/// tree makes folders), the delivery staged and placed, and the record cleared. One that stops
/// part-way is taken back to what the place held. Blocks on the calling thread; throws
/// DeliveryError.
struct FolderDelivery {
    static DeliveryPlan::Outcome carry(const PrintRun& run, const DeliveryContents& contents, const DeliveryPlan& plan,
                                       DeliveryPlan::Clash clash, const DeliveryLedger& ledger);
};

} // namespace TessalyCore
