#pragma once

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/DeliveryPlan.hpp"
#include "core/delivery/DeliveryRecord.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// The carrying of a folder delivery's plan: the place held for this user, what the engineer's
/// record says was interrupted there carried out first, the place judged again (it must still be
/// what the plan showed), the record written and synced, the place made where missing (as the
/// tree makes folders), the delivery staged and placed, and the record cleared. One that stops
/// part-way is taken back to what the place held. Blocks on the calling thread; throws
/// DeliveryError.
struct FolderDelivery {
    struct Result {
        std::vector<std::string> paths;   ///< the copies, then the delivery document
        std::vector<std::string> without; ///< prints without a receipt document
        std::vector<std::string> lines;   ///< what the engineer hears besides
        std::optional<DeliveryRecord::Replaced> replaced;
    };

    static Result carry(const PrintRun& run, const DeliveryContents& contents, const DeliveryPlan& plan,
                        DeliveryPlan::Clash clash, const DeliveryLedger& ledger);
};

} // namespace TessalyCore
